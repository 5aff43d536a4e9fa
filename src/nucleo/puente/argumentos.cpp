#include "nucleo/puente/argumentos.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "nucleo/puente/contrato.hpp"

namespace tinda::puente {

namespace {

using nlohmann::json;

std::string tipo_de(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "booleano";
    case json::value_t::string:
        return "cadena";
    case json::value_t::array:
        return "lista";
    case json::value_t::object:
        return "objeto";
    case json::value_t::number_float:
        return "número con fracción";
    default:
        return "número";
    }
}

bool opcional(Clase c) {
    return c == Clase::CadenaOpcional || c == Clase::BooleanoOpcional ||
           c == Clase::EnteroOpcional || c == Clase::NoNegativoOpcional;
}

// Nada si cabe; si no, el motivo.
std::optional<std::string> leer(Clase clase, const json& v, Valor& salida) {
    switch (clase) {
    case Clase::Cadena:
    case Clase::CadenaOpcional:
        if (!v.is_string())
            return "se esperaba una cadena y llegó " + tipo_de(v);
        salida.cadena = v.get<std::string>();
        return std::nullopt;
    case Clase::Booleano:
    case Clase::BooleanoOpcional:
        if (!v.is_boolean())
            return "se esperaba un booleano y llegó " + tipo_de(v);
        salida.booleano = v.get<bool>();
        return std::nullopt;
    case Clase::Entero:
    case Clase::EnteroOpcional:
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return "valor no válido: " + std::to_string(u) + " no cabe en un entero de 64 bits";
            salida.entero = static_cast<std::int64_t>(u);
            return std::nullopt;
        }
        if (v.is_number_integer()) {
            salida.entero = v.get<std::int64_t>();
            return std::nullopt;
        }
        return "se esperaba un entero y llegó " + tipo_de(v);
    case Clase::NoNegativoOpcional:
        if (v.is_number_unsigned()) {
            salida.no_negativo = v.get<std::uint64_t>();
            return std::nullopt;
        }
        if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if (i < 0)
                return "valor no válido: " + v.dump() + " es negativo";
            salida.no_negativo = static_cast<std::uint64_t>(i);
            return std::nullopt;
        }
        return "se esperaba un entero no negativo y llegó " + tipo_de(v);
    }
    return "clase desconocida";
}

} // namespace

Resultado<std::vector<Valor>> decodificar(std::string_view comando,
                                          const std::vector<Parametro>& parametros,
                                          const json& argumentos) {
    std::vector<Valor> valores;
    for (const auto& p : parametros) {
        Valor v;
        const json* dato = nullptr;
        if (argumentos.is_object()) {
            auto it = argumentos.find(p.clave);
            if (it != argumentos.end())
                dato = &*it;
        }
        std::optional<std::string> motivo;
        if (dato == nullptr || dato->is_null()) {
            if (!opcional(p.clase))
                motivo = dato == nullptr ? "falta" : "es null";
        } else {
            motivo = leer(p.clase, *dato, v);
        }
        if (motivo)
            return fallo("argumento `" + std::string(p.clave) + "` no válido para el comando `" +
                         std::string(comando) + "`: " + *motivo);
        valores.push_back(std::move(v));
    }
    return valores;
}

std::string_view codigo(ErrorValidacion e) {
    switch (e) {
    case ErrorValidacion::UrlNoValida:
        return error_pagina::url_no_valida;
    case ErrorValidacion::DestinoNoValido:
        return error_pagina::destino_no_valido;
    case ErrorValidacion::TotalNoValido:
        return error_pagina::total_no_valido;
    }
    return "";
}

tl::expected<Url, ErrorValidacion> url_valida(std::string_view texto) {
    const auto no = tl::unexpected(ErrorValidacion::UrlNoValida);
    if (texto.size() > 4096)
        return no;
    auto url = Url::analizar(texto);
    if (!url)
        return no;
    if (url->esquema() != "https" && url->esquema() != "http")
        return no;
    if (!url->tiene_host() || url->hostname().empty())
        return no;
    if (!url->username().empty() || !url->password().empty())
        return no;
    return *url;
}

} // namespace tinda::puente
