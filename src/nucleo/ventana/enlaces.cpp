#include "nucleo/ventana/enlaces.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/comun/url.hpp"

namespace tinda::ventana {

namespace {

constexpr std::string_view esquema_enlaces = "tinda";

bool es_alfanumerico(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Los segmentos siguen codificados por ciento: un "%" no está en el alfabeto y los rechaza.
bool identificador_valido(std::string_view s) {
    // "." and ".." pass the alphabet below, but inside a route they would be read as path steps,
    // so they are refused by name.
    if (s.empty() || s.size() > 128 || s == "." || s == "..")
        return false;
    for (char c : s) {
        if (!es_alfanumerico(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool valor_de_vuelta_valido(std::string_view s) {
    if (s.empty() || s.size() > 256)
        return false;
    for (char c : s) {
        if (!es_alfanumerico(c) && c != '_' && c != '-')
            return false;
    }
    return true;
}

std::optional<Url> enlace_tinda(std::string_view enlace) {
    auto url = Url::analizar(enlace);
    if (!url || url->esquema() != esquema_enlaces)
        return std::nullopt;
    return std::move(*url);
}

// Dumping as JSON yields a quoted literal with quotes and backslashes escaped, so the route cannot
// end the string early inside the script.
std::string como_json(std::string_view ruta) {
    // Con "replace" un UTF-8 roto no lanza ni rompe el guion.
    return nlohmann::json(std::string(ruta))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::optional<std::string> ruta_de_conversacion(std::string_view enlace) {
    const auto url = enlace_tinda(enlace);
    // Un host vacío (tinda:///t/...) no es la forma del enlace aunque el analizador lo tenga.
    if (!url || url->consulta() || url->fragmento() || !url->tiene_host() ||
        url->hostname().empty())
        return std::nullopt;

    std::vector<std::string> segmentos{url->hostname()};
    const std::string ruta = url->pathname();
    std::size_t inicio = 0;
    while (inicio <= ruta.size()) {
        auto fin = ruta.find('/', inicio);
        if (fin == std::string::npos)
            fin = ruta.size();
        if (fin > inicio)
            segmentos.push_back(ruta.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }

    // Four segments are a conversation, six add "p" and its identifier. The indexing below relies
    // on this check.
    if (segmentos.size() != 4 && segmentos.size() != 6)
        return std::nullopt;
    if (segmentos[0] != "t" || segmentos[2] != "c" || !identificador_valido(segmentos[1]) ||
        !identificador_valido(segmentos[3]))
        return std::nullopt;
    std::string resultado = "/t/" + segmentos[1] + "/c/" + segmentos[3];
    if (segmentos.size() == 6) {
        if (segmentos[4] != "p" || !identificador_valido(segmentos[5]))
            return std::nullopt;
        resultado += "/p/" + segmentos[5];
    }
    return resultado;
}

std::optional<std::string> ruta_de_vuelta(std::string_view enlace) {
    const auto url = enlace_tinda(enlace);
    if (!url || !url->tiene_host() || url->hostname() != "auth" || url->fragmento())
        return std::nullopt;

    const std::string ruta = url->pathname();
    std::string_view proveedor;
    if (ruta == "/google")
        proveedor = "google";
    else if (ruta == "/apple")
        proveedor = "apple";
    else
        return std::nullopt;

    const auto pares = analizar_formulario(url->consulta().value_or(std::string{}));
    // Exactly one parameter is accepted; an extra or repeated one rejects the whole link.
    if (pares.size() != 1)
        return std::nullopt;
    const auto& [clave, valor] = pares.front();
    const std::string base(proveedor);
    if (clave != base && clave != base + "_alta" && clave != base + "_error")
        return std::nullopt;
    if (!valor_de_vuelta_valido(valor))
        return std::nullopt;
    // Needs no escaping: the key is one of three fixed names and the value holds only letters,
    // digits, "_" and "-".
    return "/?" + clave + "=" + valor;
}

std::optional<std::string> ruta_de_enlace(std::string_view enlace) {
    // The order does not affect the result, since one form needs the host "t" and the other
    // "auth".
    if (auto ruta = ruta_de_conversacion(enlace))
        return ruta;
    return ruta_de_vuelta(enlace);
}

std::string guion_ruta_inicial(std::string_view ruta) {
    return "window.__TINDA_RUTA_INICIAL__ = " + como_json(ruta) + ";";
}

std::string guion_reemplazar(std::string_view ruta) {
    return "location.replace(" + como_json(ruta) + ");";
}

} // namespace tinda::ventana
