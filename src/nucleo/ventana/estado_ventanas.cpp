/*
 * Keeps window placement across runs. Position, maximized and full-screen flags go to a JSON file
 * with one entry per window label; the main window's size goes to the settings instead. Restoring
 * reads the file and applies one window's entry, and saving reads it again and merges in the
 * windows that are open. Reading is strict, so a single bad entry invalidates the whole file, but
 * neither restoring nor saving reports an error to its caller: problems end in a log warning or a
 * quiet return.
 */
#include "nucleo/ventana/estado_ventanas.hpp"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/json.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/puente/contrato.hpp"

namespace tinda::ventana {

namespace {

using nlohmann::json;

constexpr const char* nombre_archivo = "ventanas.json";

// Una clave opcional: ausente es nada; presente, ha de ser de su tipo.
Resultado<std::optional<double>> real(const json& o, const char* clave) {
    auto it = o.find(clave);
    if (it == o.end())
        return std::optional<double>{};
    // The type test must stay first: get<double>() throws on a value that is not a number, and the
    // short circuit avoids reaching it.
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        return fallo(std::string("\"") + clave + "\" no es un número");
    return std::optional<double>(it->get<double>());
}

// A missing key reads as false, so an entry without flags describes a normal window.
Resultado<bool> booleano(const json& o, const char* clave) {
    auto it = o.find(clave);
    if (it == o.end())
        return false;
    if (!it->is_boolean())
        return fallo(std::string("\"") + clave + "\" no es un booleano");
    return it->get<bool>();
}

Resultado<EstadoVentana> leer_una(const json& v) {
    if (!v.is_object())
        return fallo("no es un objeto");
    EstadoVentana e;
    // Each coordinate is checked on its own before they are paired: a lone "x" is dropped without
    // complaint, but an "x" of the wrong type fails the entry.
    auto x = real(v, "x");
    if (!x)
        return fallo(x.error());
    auto y = real(v, "y");
    if (!y)
        return fallo(y.error());
    // La posición va entera o no va.
    if (*x && *y)
        e.posicion = plataforma::Punto{**x, **y};
    auto maximizada = booleano(v, "maximizada");
    if (!maximizada)
        return fallo(maximizada.error());
    auto completa = booleano(v, "pantalla_completa");
    if (!completa)
        return fallo(completa.error());
    e.maximizada = *maximizada;
    e.pantalla_completa = *completa;
    return e;
}

} // namespace

std::optional<std::filesystem::path> ruta_estado_ventanas(plataforma::Aplicacion& app) {
    auto carpeta = app.carpeta_configuracion();
    if (!carpeta)
        return std::nullopt;
    return *carpeta / nombre_archivo;
}

Resultado<EstadosVentanas> leer_estado_ventanas(std::string_view texto) {
    auto j = analizar_json(texto);
    if (!j)
        return fallo(j.error());
    if (!j->is_object())
        return fallo("no es un objeto");
    EstadosVentanas r;
    for (const auto& [etiqueta, v] : j->items()) {
        auto e = leer_una(v);
        if (!e)
            return fallo("\"" + etiqueta + "\": " + e.error());
        r[etiqueta] = *e;
    }
    return r;
}

std::string escribir_estado_ventanas(const EstadosVentanas& estados) {
    json j = json::object();
    for (const auto& [etiqueta, e] : estados) {
        json v = {{"maximizada", e.maximizada}, {"pantalla_completa", e.pantalla_completa}};
        // Without a position both keys are left out, which real() reads back as absent; a null
        // would be rejected as not a number.
        if (e.posicion) {
            v["x"] = e.posicion->x;
            v["y"] = e.posicion->y;
        }
        j[etiqueta] = std::move(v);
    }
    return j.dump(2);
}

void restaurar_estado_ventana(plataforma::Aplicacion& app, plataforma::Ventana& ventana) {
    auto ruta = ruta_estado_ventanas(app);
    if (!ruta)
        return;
    // Three outcomes: an error, no content, or the text. No content is not a fault and returns
    // without a warning; the error joins the parse failures below.
    auto texto = leer_archivo(*ruta, tamano_maximo_estado_ventanas);
    if (texto && !*texto)
        return;
    auto estados =
        texto ? leer_estado_ventanas(**texto) : Resultado<EstadosVentanas>(fallo(texto.error()));
    if (!estados) {
        registro::aviso(registro::lib, "estado de las ventanas dañado, se usa el de por defecto: " +
                                           estados.error());
        return;
    }
    auto it = estados->find(ventana.etiqueta());
    if (it == estados->end())
        return;
    const auto& e = it->second;
    // Steps are chained through r: a failed move skips maximizing and full screen, and the single
    // warning at the end reports the first failure. With no saved position r keeps its initial
    // value, which has to count as success.
    Resultado<void> r;
    if (e.posicion)
        r = ventana.mover(*e.posicion);
    if (r && e.maximizada)
        r = ventana.maximizar();
    if (r && e.pantalla_completa)
        r = ventana.poner_pantalla_completa();
    if (!r)
        registro::aviso(registro::lib,
                        "no se pudo restaurar el estado de la ventana: " + r.error());
}

void guardar_estado_ventanas(plataforma::Aplicacion& app) {
    auto ruta = ruta_estado_ventanas(app);
    if (!ruta)
        return;
    // Starts from what is on disk, so entries of windows that are not open now survive the
    // rewrite.
    EstadosVentanas estados;
    // Uno dañado ya se avisó al restaurar: se sustituye.
    if (auto texto = leer_archivo(*ruta, tamano_maximo_estado_ventanas); texto && *texto)
        estados = leer_estado_ventanas(**texto).value_or(EstadosVentanas{});
    for (auto etiqueta : {puente::ventana_principal, puente::ventana_secundaria}) {
        auto* v = app.ventana(etiqueta);
        if (v == nullptr)
            continue;
        auto pos = v->posicion_exterior();
        // Skipping leaves the entry already loaded for this window untouched.
        if (!pos)
            continue;
        EstadoVentana e;
        e.posicion = *pos;
        e.maximizada = v->maximizada().value_or(false);
        e.pantalla_completa = v->pantalla_completa().value_or(false);
        // Una ventana maximizada conserva la posición de antes de maximizar.
        auto previa = estados.find(std::string(etiqueta));
        // While maximized or full screen, the reported position is not the one to return to. If
        // the file holds 100,80 and the maximized window reports 0,0, then 100,80 is kept and only
        // the flags change. With no earlier position the reported one is stored.
        if ((e.maximizada || e.pantalla_completa) && previa != estados.end() &&
            previa->second.posicion)
            e.posicion = previa->second.posicion;
        estados[std::string(etiqueta)] = e;
    }
    if (auto r = escribir_archivo_atomico(*ruta, escribir_estado_ventanas(estados)); !r)
        registro::aviso(registro::lib,
                        "no se pudo guardar el estado de las ventanas: " + r.error());
}

void guardar_tamano_ventana(plataforma::Aplicacion& app) {
    auto* v = app.ventana(puente::ventana_principal);
    if (v == nullptr)
        return;
    auto tam = v->tamano_interior();
    auto escala = v->escala();
    // The scale is a divisor below, so zero or less ends here.
    if (!tam || !escala || *escala <= 0)
        return;
    // A maximized or full-screen size would overwrite the normal one, so the last normal size
    // stays. A state that cannot be read counts as normal.
    if (v->maximizada().value_or(false) || v->pantalla_completa().value_or(false))
        return;
    // Physical pixels become logical ones, so the size holds on screens with another scale: 1500
    // wide at 1.25 is stored as 1200.
    const std::array<double, 2> logico = {std::round(tam->ancho / *escala),
                                          std::round(tam->alto / *escala)};
    auto estado = app.estado().obtener<ajustes::EstadoAjustes>();
    if (!estado)
        return;
    // The settings are changed and copied under the lock, and the copy is written once it is
    // released, so disk work does not hold up other users of the settings. If writing fails, the
    // new size still remains in memory.
    ajustes::Ajustes copia;
    {
        auto g = estado->ajustes.bloquear();
        if (g.roto())
            return;
        g->ventana = logico;
        copia = *g;
    }
    if (auto r =
            ajustes::guardar_ajustes(ajustes::ruta_ajustes(app.carpeta_configuracion()), copia);
        !r)
        registro::aviso(registro::lib, "no se pudo guardar el tamaño de la ventana: " + r.error());
}

} // namespace tinda::ventana
