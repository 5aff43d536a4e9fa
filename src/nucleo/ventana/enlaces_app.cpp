#include "nucleo/ventana/enlaces_app.hpp"

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/json.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/eventos.hpp"
#include "nucleo/ventana/enlaces.hpp"
#include "nucleo/ventana/principal.hpp"

namespace tinda::ventana {

// Both limits are inclusive: 32 arguments totalling 65536 bytes still pass, while a 33rd argument
// or one more byte discards the whole launch.
bool lanzamiento_admisible(const std::vector<std::string>& argumentos) {
    // Solo se cuentan los tamaños: nada se analiza ni se copia antes de saber que cabe.
    std::size_t bytes = 0;
    for (const auto& a : argumentos)
        bytes += a.size();
    if (argumentos.size() <= max_argumentos_lanzamiento && bytes <= max_bytes_lanzamiento)
        return true;
    registro::aviso(registro::lib, "lanzamiento ignorado: " + std::to_string(argumentos.size()) +
                                       " argumentos, " + std::to_string(bytes) +
                                       " bytes (como mucho " +
                                       std::to_string(max_argumentos_lanzamiento) + " y " +
                                       std::to_string(max_bytes_lanzamiento) + ")");
    return false;
}

std::vector<std::string> enlaces_entre(const std::vector<std::string>& argumentos) {
    std::vector<std::string> enlaces;
    if (!lanzamiento_admisible(argumentos))
        return enlaces;
    for (const auto& a : argumentos) {
        auto url = Url::analizar(a);
        if (url && url->esquema() == "tinda")
            enlaces.push_back(a);
    }
    return enlaces;
}

std::optional<std::string> ruta_de_arranque(plataforma::Aplicacion& app) {
    auto argumentos = app.enlaces_de_arranque();
    if (!argumentos) {
        registro::aviso(registro::lib,
                        "no se pudo leer el enlace de arranque: " + argumentos.error());
        return std::nullopt;
    }
    auto enlaces = enlaces_entre(*argumentos);
    if (enlaces.empty())
        return std::nullopt;
    // Just the first link counts: if it has no valid route the result is empty, even when a later
    // one would have had it.
    return ruta_de_enlace(enlaces.front());
}

// A missing window or an unreadable address counts as the start page, so the route is left in the
// variable instead of being sent to a web app that may not be there. An address that is read but
// cannot be parsed counts as the web app.
bool en_pagina_de_arranque(plataforma::Aplicacion& app) {
    auto* v = app.ventana(puente::ventana_principal);
    if (v == nullptr)
        return true;
    auto actual = v->url_actual();
    if (!actual)
        return true;
    auto url = Url::analizar(*actual);
    if (!url)
        return false;
    return url->esquema() == esquema_local && url->hostname() == host_local;
}

void pedir_navegar(plataforma::Aplicacion& app, const std::string& ruta) {
    mostrar_ventana_principal(app);
    if (auto r = puente::emitir(app, puente::Evento::Navegar, {{"ruta", ruta}}); !r)
        registro::aviso(registro::lib,
                        "no se pudo pedir navegar a " + url_para_registro(ruta) + ": " + r.error());
}

void al_recibir_enlaces(plataforma::Aplicacion& app, const std::vector<std::string>& enlaces) {
    for (const auto& enlace : enlaces) {
        if (auto vuelta = ruta_de_vuelta(enlace)) {
            mostrar_ventana_principal(app);
            auto* v = app.ventana(puente::ventana_principal);
            if (v == nullptr)
                continue;
            // The start page is checked anew for each link, because the page can change between
            // two of them. On the start page every route goes to the same variable, so a later
            // link replaces an earlier one not yet read.
            auto guion = en_pagina_de_arranque(app) ? guion_ruta_inicial(*vuelta)
                                                    : guion_reemplazar(*vuelta);
            if (auto r = v->ejecutar_guion(guion); !r) {
                const char* proveedor =
                    vuelta->find("apple") != std::string::npos ? "Apple" : "Google";
                registro::aviso(registro::lib, std::string("no se pudo llevar la vuelta de ") +
                                                   proveedor + " a la web: " + r.error());
            }
            continue;
        }
        auto ruta = ruta_de_conversacion(enlace);
        if (!ruta)
            registro::aviso(registro::lib, "enlace tinda:// no válido");
        // An invalid link leaves this empty. The start page is then just brought to the front,
        // while the web app still gets the navigation event, with an empty route.
        const std::string destino = ruta.value_or("");
        if (en_pagina_de_arranque(app)) {
            mostrar_ventana_principal(app);
            if (destino.empty())
                continue;
            if (auto* v = app.ventana(puente::ventana_principal))
                if (auto r = v->ejecutar_guion(guion_ruta_inicial(destino)); !r)
                    registro::aviso(registro::lib,
                                    "no se pudo pasar la ruta al arranque: " + r.error());
            continue;
        }
        pedir_navegar(app, destino);
    }
}

void al_recibir_lote_de_enlaces(plataforma::Aplicacion& app, const std::string& lote_json) {
    // Llega de otro programa: lo que no es una lista de textos se ignora entero, sin más.
    auto lote = analizar_json(lote_json);
    if (!lote || !lote->is_array())
        return;
    std::vector<std::string> enlaces;
    for (const auto& e : *lote) {
        if (!e.is_string())
            return;
        enlaces.push_back(e.get<std::string>());
    }
    al_recibir_enlaces(app, enlaces);
}

void al_segunda_instancia(plataforma::Aplicacion& app, const std::vector<std::string>& argumentos,
                          const std::string&) {
    // Runs before the arguments are looked at, so the window comes forward even when they hold no
    // link or exceed the limits.
    mostrar_ventana_principal(app);
    auto enlaces = enlaces_entre(argumentos);
    if (!enlaces.empty())
        al_recibir_enlaces(app, enlaces);
}

} // namespace tinda::ventana
