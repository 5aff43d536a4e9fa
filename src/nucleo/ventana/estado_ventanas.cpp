#include "nucleo/ventana/estado_ventanas.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "nucleo/aplicacion/acceso.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/registro.hpp"

namespace tinda {

namespace {

using nlohmann::json;

constexpr const char* nombre_archivo = "ventanas.json";

bool numero_finito(const json& j) { return j.is_number() && std::isfinite(j.get<double>()); }

} // namespace

std::optional<std::filesystem::path> ruta_estado_ventanas(plataforma::Aplicacion& app) {
    auto carpeta = app.carpeta_configuracion();
    if (!carpeta)
        return std::nullopt;
    return *carpeta / nombre_archivo;
}

EstadosVentanas leer_estado_ventanas(const std::string& texto) {
    EstadosVentanas r;
    auto j = json::parse(texto, nullptr, false);
    if (!j.is_object())
        return r;
    for (auto& [etiqueta, v] : j.items()) {
        if (!v.is_object() || !numero_finito(v.value("x", json())) ||
            !numero_finito(v.value("y", json())))
            continue;
        EstadoVentana e;
        e.posicion = {v["x"].get<double>(), v["y"].get<double>()};
        e.maximizada = v.value("maximizada", json(false)).is_boolean() && v["maximizada"].get<bool>();
        e.pantalla_completa = v.value("pantalla_completa", json(false)).is_boolean() &&
                              v["pantalla_completa"].get<bool>();
        r[etiqueta] = e;
    }
    return r;
}

std::string escribir_estado_ventanas(const EstadosVentanas& estados) {
    json j = json::object();
    for (const auto& [etiqueta, e] : estados)
        j[etiqueta] = {{"x", e.posicion.x},
                       {"y", e.posicion.y},
                       {"maximizada", e.maximizada},
                       {"pantalla_completa", e.pantalla_completa}};
    return j.dump(2);
}

void restaurar_estado_ventana(plataforma::Aplicacion& app, plataforma::Ventana& ventana) {
    auto ruta = ruta_estado_ventanas(app);
    if (!ruta)
        return;
    auto texto = leer_archivo(*ruta);
    if (!texto)
        return;
    auto estados = leer_estado_ventanas(*texto);
    auto it = estados.find(ventana.etiqueta());
    if (it == estados.end())
        return;
    const auto& e = it->second;
    Resultado<void> r = ventana.mover(e.posicion);
    if (r && e.maximizada)
        r = ventana.maximizar();
    if (r && e.pantalla_completa)
        r = ventana.poner_pantalla_completa();
    if (!r)
        registro::aviso(registro::lib, "no se pudo restaurar el estado de la ventana: " + r.error());
}

void guardar_estado_ventanas(plataforma::Aplicacion& app) {
    auto ruta = ruta_estado_ventanas(app);
    if (!ruta)
        return;
    EstadosVentanas estados;
    if (auto texto = leer_archivo(*ruta))
        estados = leer_estado_ventanas(*texto);
    for (auto etiqueta : {ventana_principal, ventana_secundaria}) {
        auto* v = app.ventana(etiqueta);
        if (v == nullptr)
            continue;
        auto pos = v->posicion_exterior();
        if (!pos)
            continue;
        EstadoVentana e;
        e.posicion = *pos;
        e.maximizada = v->maximizada().value_or(false);
        e.pantalla_completa = v->pantalla_completa().value_or(false);
        // Una ventana maximizada conserva la posición de antes de maximizar.
        auto previa = estados.find(std::string(etiqueta));
        if ((e.maximizada || e.pantalla_completa) && previa != estados.end())
            e.posicion = previa->second.posicion;
        estados[std::string(etiqueta)] = e;
    }
    if (auto r = escribir_archivo_atomico(*ruta, escribir_estado_ventanas(estados)); !r)
        registro::aviso(registro::lib, "no se pudo guardar el estado de las ventanas: " + r.error());
}

} // namespace tinda
