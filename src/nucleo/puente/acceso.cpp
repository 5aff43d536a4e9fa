/*
 * Decides whether a calling page may use a permission or a command. Capabilities tie windows and
 * origins to permission strings; Autoridad validates each one as it is added, then answers queries
 * by scanning those that apply to the caller. To match, a caller must come from a listed window
 * and then either be local or have an origin equal to that of a remote pattern.
 */
#include "nucleo/puente/acceso.hpp"

#include <algorithm>

#include "nucleo/comun/identidad.hpp"

namespace tinda::puente {

namespace {

// Conjunto básico del armazón: consultas de solo lectura, eventos, menú, bandeja, imagen,
// rutas y recursos. Ninguno es un comando del programa.
constexpr std::array<std::string_view, 9> conjunto_basico = {
    "app:por-defecto",    "ventana:por-defecto", "vista-web:por-defecto",
    "evento:por-defecto", "menu:por-defecto",    "bandeja:por-defecto",
    "imagen:por-defecto", "ruta:por-defecto",    "recurso:por-defecto"};

bool es_permiso_conocido(std::string_view p) {
    for (auto c : comandos_de_pagina)
        if (p == permiso_de(c, true) || p == permiso_de(c, false))
            return true;
    for (auto b : conjunto_basico)
        if (p == b)
            return true;
    return p == permiso_armazon::arrastrar_ventana || p == permiso_armazon::alternar_maximizar ||
           p == permiso_armazon::escuchar || p == permiso_armazon::dejar_de_escuchar;
}

// El patrón es la serialización de un origen tupla seguida de "/*".
std::optional<Origen> origen_del_patron(std::string_view patron) {
    constexpr std::string_view cola = "/*";
    if (patron.size() <= cola.size() || !patron.ends_with(cola))
        return std::nullopt;
    auto base = patron.substr(0, patron.size() - cola.size());
    auto url = Url::analizar(base);
    if (!url)
        return std::nullopt;
    auto o = url->origen();
    // The origin must serialize back to exactly the same text, so a base that carries a path is
    // refused even when it parses as a URL.
    if (o.opaco || o.serializar() != base)
        return std::nullopt;
    return o;
}

bool contiene(const std::vector<std::string>& v, std::string_view x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool aplica(const Capacidad& c, const Llamador& l) {
    if (!contiene(c.ventanas, l.ventana))
        return false;
    // Local callers are settled here: remote patterns are not consulted for them, just as
    // contenido_local plays no part for remote ones.
    if (l.local)
        return c.contenido_local;
    if (!l.origen || l.origen->opaco)
        return false;
    for (const auto& p : c.patrones_remotos) {
        auto o = origen_del_patron(p);
        if (o && o->mismo_que(*l.origen))
            return true;
    }
    return false;
}

} // namespace

std::string permiso_de(std::string_view comando, bool permitir) {
    std::string p = permitir ? "allow-" : "deny-";
    // Underscores become hyphens, so abrir_ruta gives allow-abrir-ruta; two commands differing
    // only in that character would share one permission.
    for (char ch : comando)
        p += ch == '_' ? '-' : ch;
    return p;
}

Capacidad capacidad_local() {
    Capacidad c;
    c.nombre = "local";
    c.contenido_local = true;
    c.ventanas = {std::string(ventana_principal)};
    for (auto b : conjunto_basico)
        c.permisos.emplace_back(b);
    c.permisos.emplace_back(permiso_armazon::arrastrar_ventana);
    return c;
}

Capacidad capacidad_remota(const Url& origen_web) {
    Capacidad c;
    c.nombre = "tinda-remota";
    c.contenido_local = true;
    c.patrones_remotos = {patron_remoto(origen_web)};
    c.ventanas = {std::string(ventana_principal), std::string(ventana_secundaria)};
    for (auto cmd : comandos_de_pagina)
        c.permisos.push_back(permiso_de(cmd));
    for (auto p : {permiso_armazon::arrastrar_ventana, permiso_armazon::alternar_maximizar,
                   permiso_armazon::escuchar, permiso_armazon::dejar_de_escuchar})
        c.permisos.emplace_back(p);
    return c;
}

// Every check runs before the push, so a rejected capability leaves the list as it was. The first
// check that fails decides the error text.
Resultado<void> Autoridad::agregar(Capacidad capacidad) {
    if (capacidad.nombre.empty())
        return fallo("capacidad sin nombre");
    for (const auto& c : capacidades_)
        if (c.nombre == capacidad.nombre)
            return fallo("capacidad repetida: " + capacidad.nombre);
    if (capacidad.ventanas.empty())
        return fallo("capacidad sin ventanas: " + capacidad.nombre);
    for (const auto& p : capacidad.patrones_remotos)
        if (!origen_del_patron(p))
            return fallo("patrón remoto no válido: " + p);
    for (const auto& p : capacidad.permisos)
        if (!es_permiso_conocido(p))
            return fallo("permiso desconocido: " + p);
    capacidades_.push_back(std::move(capacidad));
    return {};
}

// A matching deny in any applicable capability beats every allow, whatever order they were added
// in. That is why the loop goes on after a grant: with allow-x in the first and deny-x in the
// second, the result is false. When no capability applies, the answer is also false.
bool Autoridad::permite(const Llamador& llamador, std::string_view permiso) const {
    std::string negado;
    if (permiso.starts_with("allow-"))
        negado = "deny-" + std::string(permiso.substr(6));
    bool concedido = false;
    for (const auto& c : capacidades_) {
        if (!aplica(c, llamador))
            continue;
        if (!negado.empty() && contiene(c.permisos, negado))
            return false;
        concedido = concedido || contiene(c.permisos, permiso);
    }
    return concedido;
}

// True means only that some capability applies to this window and origin, not that it holds any
// particular permission.
bool Autoridad::cubre(const Llamador& llamador) const {
    return std::any_of(capacidades_.begin(), capacidades_.end(),
                       [&](const Capacidad& c) { return aplica(c, llamador); });
}

bool Autoridad::puede_llamar(const Llamador& llamador, std::string_view comando) const {
    // The exact name is checked first because permiso_de folds underscores into hyphens: without
    // this, a-b would pass with the permission meant for a_b.
    if (std::find(comandos_de_pagina.begin(), comandos_de_pagina.end(), comando) ==
        comandos_de_pagina.end())
        return false;
    return permite(llamador, permiso_de(comando));
}

} // namespace tinda::puente
