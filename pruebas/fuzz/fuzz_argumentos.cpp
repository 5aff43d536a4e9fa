/*
 * Feeds arbitrary bytes to the command argument decoder and to the URL filter. Bytes that are not
 * JSON go whole to the URL check; JSON is decoded against a fixed set of parameter tables, and
 * each decoded value is compared with the field it came from. Strings directly inside an object,
 * or a lone string, are then tried as URLs. Rejected input is acceptable, but a decoding error
 * must name the command, and a broken property aborts through EXIGIR.
 */
#include "nucleo/puente/argumentos.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_comun.hpp"

namespace {

using nlohmann::json;
using tinda::puente::Clase;
using tinda::puente::Parametro;

bool opcional(Clase c) {
    return c == Clase::CadenaOpcional || c == Clase::BooleanoOpcional ||
           c == Clase::EnteroOpcional || c == Clase::NoNegativoOpcional;
}

// Un valor decodificado dice lo mismo que el JSON del que sale, con el tipo de su clase.
void revisar_valor(Clase clase, const json* dato, const tinda::puente::Valor& v) {
    // Each has_value() adds 0 or 1, so the sum shows whether exactly one alternative is filled.
    const int puestos = v.cadena.has_value() + v.booleano.has_value() + v.entero.has_value() +
                        v.no_negativo.has_value();
    // A missing key and an explicit null count as the same thing: allowed only for optional
    // classes, with no alternative filled.
    if (dato == nullptr || dato->is_null()) {
        EXIGIR(opcional(clase));
        EXIGIR(puestos == 0);
        return;
    }
    EXIGIR(puestos == 1);
    switch (clase) {
    case Clase::Cadena:
    case Clase::CadenaOpcional:
        EXIGIR(dato->is_string() && v.cadena && *v.cadena == dato->get<std::string>());
        break;
    case Clase::Booleano:
    case Clase::BooleanoOpcional:
        EXIGIR(dato->is_boolean() && v.booleano && *v.booleano == dato->get<bool>());
        break;
    case Clase::Entero:
    case Clase::EnteroOpcional:
        EXIGIR(dato->is_number_integer() && v.entero);
        // nlohmann parses 5 as unsigned and -5 as signed. The sign test matters before the cast:
        // 18446744073709551615 wrongly stored as -1 would otherwise convert back and compare
        // equal.
        if (dato->is_number_unsigned())
            EXIGIR(*v.entero >= 0 &&
                   static_cast<std::uint64_t>(*v.entero) == dato->get<std::uint64_t>());
        else
            EXIGIR(*v.entero == dato->get<std::int64_t>());
        break;
    case Clase::NoNegativoOpcional:
        EXIGIR(dato->is_number_integer() && v.no_negativo);
        // A parsed negative such as -1 takes the signed branch, where its sign check aborts if the
        // decoder accepted it.
        if (dato->is_number_unsigned())
            EXIGIR(*v.no_negativo == dato->get<std::uint64_t>());
        else
            EXIGIR(dato->get<std::int64_t>() >= 0 &&
                   *v.no_negativo == static_cast<std::uint64_t>(dato->get<std::int64_t>()));
        break;
    }
}

void revisar_tabla(const std::vector<Parametro>& tabla, const json& argumentos) {
    const auto r = tinda::puente::decodificar("tinda_prueba", tabla, argumentos);
    if (!r) {
        EXIGIR(r.error().find("tinda_prueba") != std::string::npos);
        return;
    }
    // Results are positional: entry i belongs to tabla[i], which the loop below relies on.
    EXIGIR(r->size() == tabla.size());
    for (std::size_t i = 0; i < tabla.size(); ++i) {
        const json* dato = nullptr;
        // For input that is not an object, dato stays null, so success is tolerated only if the
        // table has no required parameter.
        if (argumentos.is_object()) {
            const auto it = argumentos.find(tabla[i].clave);
            if (it != argumentos.end())
                dato = &*it;
        }
        revisar_valor(tabla[i].clase, dato, (*r)[i]);
    }
}

// Una URL aceptada es http(s) con host y sin credenciales, y su href se acepta igual (si no
// pasa del límite de largo: codificar por ciento lo alarga).
void revisar_url(std::string_view texto) {
    const auto url = tinda::puente::url_valida(texto);
    if (!url)
        return;
    EXIGIR(url->esquema() == "http" || url->esquema() == "https");
    EXIGIR(url->tiene_host() && !url->hostname().empty());
    EXIGIR(url->username().empty() && url->password().empty());
    const std::string href = url->href();
    // For example, 1500 spaces inside a path become 4500 characters of %20, too long to be
    // accepted again.
    if (href.size() > 4096)
        return;
    const auto otra = tinda::puente::url_valida(href);
    EXIGIR(otra && otra->href() == href);
}

} // namespace

// El decodificador de argumentos de los comandos, con tablas que cubren todas las clases.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
    // With false as the last argument, a syntax error yields a discarded value instead of an
    // exception.
    const json argumentos = json::parse(texto, nullptr, false);
    if (argumentos.is_discarded()) {
        revisar_url(texto);
        return 0;
    }
    // The all-optional and empty tables let decoding succeed on objects that lack the required
    // keys of the first table.
    static const std::vector<std::vector<Parametro>> tablas = {
        {{"a", Clase::Cadena},
         {"b", Clase::Booleano},
         {"c", Clase::Entero},
         {"d", Clase::CadenaOpcional},
         {"e", Clase::BooleanoOpcional},
         {"f", Clase::EnteroOpcional},
         {"g", Clase::NoNegativoOpcional}},
        {{"d", Clase::CadenaOpcional},
         {"e", Clase::BooleanoOpcional},
         {"f", Clase::EnteroOpcional},
         {"g", Clase::NoNegativoOpcional}},
        {{"url", Clase::Cadena}, {"total", Clase::NoNegativoOpcional}},
        {{"c", Clase::Entero}},
        {{"g", Clase::NoNegativoOpcional}},
        {},
    };
    for (const auto& tabla : tablas)
        revisar_tabla(tabla, argumentos);
    if (argumentos.is_object()) {
        for (const auto& [clave, valor] : argumentos.items()) {
            if (valor.is_string())
                revisar_url(valor.get_ref<const std::string&>());
        }
    } else if (argumentos.is_string()) {
        revisar_url(argumentos.get_ref<const std::string&>());
    }
    return 0;
}
