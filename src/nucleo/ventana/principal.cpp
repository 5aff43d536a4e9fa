/*
 * Builds the main window on the start page and looks after it from then on: size, position, zoom,
 * connection notices and bringing it to the front. Creation injects the page globals, attaches the
 * navigation handlers, restores the saved state and subscribes to network changes. Sizing works on
 * the existing window and may then centre it, so it has to follow creation. Certificate failures
 * and network changes reach the start page as events; if the window shows something else, a
 * certificate failure of the web origin loads that page again.
 */
#include "nucleo/ventana/principal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/estado_ventanas.hpp"
#include "nucleo/ventana/navegacion.hpp"

namespace tinda::ventana {

namespace {

using plataforma::Monitor;
using plataforma::Punto;
using plataforma::Tamano;

// dump adds the quotes and escapes, so a quote or line break inside the value cannot end the
// script's string literal; indent -1 keeps it on one line.
std::string cadena_json(const std::string& s) {
    // Texto no UTF-8 no llega aquí (sale del analizador de URL), pero nunca debe romper el guion.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Monitors report physical pixels: 2880 by 1800 at scale 2 becomes 1440 by 900 logical.
Tamano logico(const Monitor& m) {
    return {m.tamano.ancho / m.escala, m.tamano.alto / m.escala};
}

// La ventana principal, si está en la página de arranque (con o sin fragmento).
plataforma::Ventana* principal_en_arranque(plataforma::Aplicacion& app) {
    auto* v = app.ventana(puente::ventana_principal);
    if (v == nullptr)
        return nullptr;
    auto url = v->url_actual();
    // rfind with position 0 is a prefix test. What follows the prefix must be empty or start with
    // '#', so a longer path that merely begins like the start page does not count.
    if (!url || url->rfind(url_pagina_de_arranque, 0) != 0)
        return nullptr;
    const auto resto = url->substr(url_pagina_de_arranque.size());
    return resto.empty() || resto.front() == '#' ? v : nullptr;
}

// Cada reintento de la página vuelve a fallar igual: la misma línea, como mucho una vez cada
// tanto, para que el registro (40 kB) no se llene de ella.
constexpr std::chrono::minutes repeticion_registro{10};
// Kept in the shared state between calls. linea starts empty, and a built line never is, so the
// first failure is logged whatever cuando holds.
struct UltimoFallo {
    std::string linea;
    plataforma::Reloj::Instante cuando{};
};

} // namespace

std::string guion_de_arranque(const std::string& origen_serializado,
                              const std::optional<std::string>& ruta) {
    return "window.__TINDA_ORIGEN_WEB__ = " + cadena_json(origen_serializado) +
           "; window.__TINDA_MARCA__ = " + cadena_json(std::string(identidad().nombre_producto)) +
           "; window.__TINDA_RUTA_INICIAL__ = " + (ruta ? cadena_json(*ruta) : "null") +
           "; window.__TINDA_BARRA_INTEGRADA__ = true;";
}

// With nothing usable saved, takes 85 % of the monitor within fixed limits: 1440 by 900 gives 1224
// by 765, while 3840 by 2160 gives 3264 by 1836, cut to 1600 by 1000.
Tamano calcular_tamano_inicial(const std::optional<std::array<double, 2>>& guardado,
                               Tamano monitor) {
    if (guardado) {
        auto [ancho, alto] = *guardado;
        // Both saved sides must pass or neither is used: 1500 by 800 on a 1440 by 900 monitor is
        // discarded whole. The lower bounds are exclusive, and a NaN fails the comparisons and
        // falls through to the computed size.
        if (ancho > 720 && alto > 480 && ancho <= monitor.ancho && alto <= monitor.alto)
            return {ancho, alto};
    }
    return {std::clamp(std::round(0.85 * monitor.ancho), 720.0, 1600.0),
            std::clamp(std::round(0.85 * monitor.alto), 480.0, 1000.0)};
}

// Requires 100 logical pixels of width and the top 40-pixel strip to lie on one and the same
// monitor. On a 1440 by 900 monitor at the origin, a window 1224 wide at (1300, 100) overlaps 140
// by 40 and passes; at x 1400 just 40 remain, and at y -10 the strip is cut to 30, so both fail.
// An empty list gives false.
bool posicion_usable(Punto posicion, Tamano tamano, double escala,
                     const std::vector<Monitor>& monitores) {
    const double x = posicion.x / escala;
    const double y = posicion.y / escala;
    for (const auto& m : monitores) {
        const double mx = m.posicion.x / m.escala;
        const double my = m.posicion.y / m.escala;
        const auto mt = logico(m);
        const double horizontal = std::min(x + tamano.ancho, mx + mt.ancho) - std::max(x, mx);
        const double franja = std::min(y + 40, my + mt.alto) - std::max(y, my);
        if (horizontal >= 100 && franja >= 40)
            return true;
    }
    return false;
}

Resultado<plataforma::Ventana*> crear_ventana_principal(plataforma::Aplicacion& app,
                                                        const Url& origen_web,
                                                        const std::optional<std::string>& ruta,
                                                        Idioma idioma) {
    plataforma::ConfigVentana c;
    c.etiqueta = std::string(puente::ventana_principal);
    c.titulo = std::string(identidad().nombre_producto);
    c.url = std::string(url_pagina_de_arranque);
    c.tamano = {1280, 800};
    c.minimo = {720, 480};
    c.barra_integrada = true;
    c.botones = {etiqueta(idioma, "cerrar_ventana", {}), etiqueta(idioma, "minimizar", {}),
                 texto(TextoPosicional::ventana_maximizar, idioma)};
    c.transparente = true;
    c.guion_inicio = guion_de_arranque(origen_web.href(), ruta);
    c.guion_api = puente::guion_api_pagina();
    c.salir_al_cerrar = true;
    c.manejadores = manejadores_de_navegacion(app, origen_web, true);
    // Set after the assignment above, which replaces the whole handler set and would wipe it out.
    // origen_web is copied because the handler runs long after this call.
    c.manejadores.fallo_certificado = [&app, origen_web](const std::string& url,
                                                         const std::string& motivo) {
        al_fallar_certificado(app, origen_web, url, motivo);
    };
    auto v = app.crear_ventana(c);
    if (!v)
        return v;
    restaurar_estado_ventana(app, **v);
    // Subscribed once creation has succeeded; if it failed, the function has already returned the
    // error.
    app.al_cambiar_red([&app](bool disponible) { al_cambiar_red(app, disponible); });
    return v;
}

void dimensionar_ventana_principal(plataforma::Aplicacion& app, plataforma::Ventana& ventana) {
    // The monitor falls back in steps: the window's own, then the primary one, then an assumed
    // 1280 by 800, so a size can be computed in every case.
    auto monitor = ventana.monitor_actual();
    if (!monitor)
        monitor = app.monitor_principal();
    const Tamano tam_monitor = monitor ? logico(*monitor) : Tamano{1280, 800};

    std::optional<std::array<double, 2>> guardado;
    if (auto estado = app.estado().obtener<ajustes::EstadoAjustes>()) {
        // Un cerrojo roto cuenta como "nada guardado".
        if (auto copia = estado->ajustes.copia())
            guardado = copia->ventana;
    }
    const Tamano tam = calcular_tamano_inicial(guardado, tam_monitor);
    if (auto r = ventana.poner_tamano(tam); !r)
        registro::aviso(registro::lib, "no se pudo poner el tamaño de la ventana: " + r.error());

    // Read after resizing, since the check pairs the position with the new size. Without position,
    // scale or monitors there is nothing to judge, and the window stays where it is.
    auto pos = ventana.posicion_exterior();
    auto escala = ventana.escala();
    auto monitores = app.monitores();
    if (!pos || !escala || monitores.empty()) {
        registro::aviso(registro::lib, "no se pudo leer la posición de la ventana");
        return;
    }
    if (posicion_usable(*pos, tam, *escala, monitores))
        return;
    if (auto r = ventana.centrar(); !r)
        registro::aviso(registro::lib, "no se pudo centrar la ventana: " + r.error());
}

std::optional<double> zoom_a_aplicar(double guardado) {
    const double z = std::isfinite(guardado) && guardado >= 0.5 && guardado <= 2.0 ? guardado : 1.0;
    if (z == 1.0)
        return std::nullopt;
    return z;
}

void restaurar_zoom(plataforma::Aplicacion& app) {
    auto estado = app.estado().obtener<ajustes::EstadoAjustes>();
    if (!estado)
        return;
    double guardado;
    {
        // The guard lives just for this block, so the settings are not held locked while the
        // window is worked on.
        auto g = ajustes::bloquear_ajustes(*estado);
        guardado = g->zoom;
    }
    auto z = zoom_a_aplicar(guardado);
    auto* v = app.ventana(puente::ventana_principal);
    if (!z || v == nullptr)
        return;
    if (auto r = v->poner_zoom(*z); !r)
        registro::aviso(registro::lib, "no se pudo aplicar el zoom guardado: " + r.error());
}

void al_fallar_certificado(plataforma::Aplicacion& app, const Url& origen_web,
                           const std::string& url, const std::string& motivo) {
    auto analizada = Url::analizar(url);
    const std::string host = analizada ? analizada->host() : url_para_registro(url);
    const std::string linea =
        "conexión no segura con " + host + ": no se pudo verificar el certificado (" + motivo + ")";
    auto ultimo = app.estado().obtener_o_crear<UltimoFallo>();
    const auto ahora = app.reloj().ahora();
    // The same line is repeated after ten minutes at the earliest: failures at 0, 3 and 10 minutes
    // log the first and the last, because cuando moves only when something is written. A different
    // line is logged at once.
    if (ultimo->linea != linea || ahora - ultimo->cuando >= repeticion_registro) {
        registro::aviso(registro::lib, linea);
        ultimo->linea = linea;
        ultimo->cuando = ahora;
    }
    // Lo de otros sitios (un recurso ajeno) no cambia lo que se ve.
    if (!analizada || !analizada->origen().mismo_que(origen_web.origen()))
        return;
    // A start page already loaded gets an event and is not reloaded. Otherwise the host travels in
    // the fragment below, and since the page with a fragment still counts as the start page, later
    // failures take this branch.
    if (principal_en_arranque(app) != nullptr) {
        if (auto r = app.emitir(evento_conexion, {{"estado", "certificado"}, {"host", host}},
                                puente::ventana_principal);
            !r)
            registro::aviso(registro::lib,
                            "no se pudo avisar a la página de arranque: " + r.error());
        return;
    }
    // La web no cargó: sin salida alrededor del certificado, la página de arranque lo explica
    // y sigue probando. El host es ASCII (el analizador lo pasa a punycode).
    auto* v = app.ventana(puente::ventana_principal);
    if (v == nullptr)
        return;
    if (auto r = v->cargar(std::string(url_pagina_de_arranque) + "#certificado=" + host); !r)
        registro::aviso(registro::lib, "no se pudo volver a la página de arranque: " + r.error());
}

void al_cambiar_red(plataforma::Aplicacion& app, bool disponible) {
    // Sin red no hay nada que probar; con ella, la página deja su espera de unos segundos. La
    // web ya cargada se ocupa de sí misma.
    if (!disponible || principal_en_arranque(app) == nullptr)
        return;
    if (auto r = app.emitir(evento_conexion, {{"estado", "red"}}, puente::ventana_principal); !r)
        registro::aviso(registro::lib, "no se pudo avisar a la página de arranque: " + r.error());
}

void mostrar_ventana_principal(plataforma::Aplicacion& app) {
    // Las operaciones de ventana solo en el hilo principal; desde otro hilo se encolan.
    auto traer = [&app] {
        auto* v = app.ventana(puente::ventana_principal);
        if (v == nullptr) {
            registro::aviso(registro::lib, "sin ventana que mostrar");
            return;
        }
        // Minimised state is undone first, then the window is shown, then focused; the first
        // failure stops the chain and is the one logged.
        auto r = v->desminimizar();
        if (r)
            r = v->mostrar();
        if (r)
            r = v->enfocar();
        if (!r)
            registro::aviso(registro::lib, "no se pudo traer la ventana al frente: " + r.error());
    };
    if (app.ejecutor().en_hilo_principal())
        traer();
    else
        app.ejecutor().en_principal(traer);
}

} // namespace tinda::ventana
