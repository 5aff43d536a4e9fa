/*
 * Holds the text rules for notices, as functions without state or side effects. One accepts or
 * rejects a destination whole, another repairs and shortens visible text, and the last derives a
 * grouping key from a destination. The first two read UTF-8 one character at a time and share the
 * same idea of a control character.
 */
#include "nucleo/avisos/texto_avisos.hpp"

#include <vector>

#include "nucleo/comun/texto.hpp"

namespace tinda::avisos {

namespace {

// Covers 0x00 to 0x1F, and DEL together with the block up to 0x9F.
bool es_control(char32_t punto) {
    return punto <= 0x1F || (punto >= 0x7F && punto <= 0x9F);
}

constexpr std::string_view reemplazo = "\xEF\xBF\xBD";
constexpr std::string_view puntos_suspensivos = "\xE2\x80\xA6";

} // namespace

tl::expected<std::string, puente::ErrorValidacion> validar_destino(std::string_view destino) {
    const auto no = tl::unexpected(puente::ErrorValidacion::DestinoNoValido);
    // The limits are in bytes. The lower one is the length of "/t/", which passes by itself.
    if (destino.size() < 3 || destino.size() > 512)
        return no;
    if (!destino.starts_with("/t/") || destino.find("://") != std::string_view::npos ||
        destino.find("..") != std::string_view::npos ||
        destino.find('\\') != std::string_view::npos)
        return no;
    for (std::size_t i = 0; i < destino.size();) {
        const auto car = leer_utf8(destino, i);
        // Un byte que no es UTF-8 no es texto: el destino acaba en JSON para la página.
        if (!car.valido || es_control(car.punto))
            return no;
        i += car.largo;
    }
    return std::string(destino);
}

std::string limpiar_texto(std::string_view texto, std::size_t maximo) {
    if (maximo == 0)
        return {};
    std::string salida;
    salida.reserve(texto.size());
    std::size_t cuenta = 0;
    std::size_t corte = 0;
    for (std::size_t i = 0; i < texto.size();) {
        const auto car = leer_utf8(texto, i);
        if (!car.valido) {
            // Cada byte suelto cuenta como un carácter, para que la salida sea UTF-8 válido.
            salida += reemplazo;
        } else if (es_control(car.punto) && car.punto != U'\n') {
            // A dropped control character does not count towards the maximum.
            i += car.largo;
            continue;
        } else {
            salida.append(texto.substr(i, car.largo));
        }
        i += car.largo;
        // Notes where the text would be cut, leaving room for the ellipsis. With maximo 4, "abcde"
        // marks the cut after "abc", reaches 5 and ends as "abc…", while "abcd" comes out whole.
        // With maximo 1 the cut stays at 0 and a longer text becomes just "…".
        if (++cuenta == maximo - 1)
            corte = salida.size();
    }
    if (cuenta <= maximo)
        return salida;
    salida.resize(corte);
    salida += puntos_suspensivos;
    return salida;
}

std::string hilo_de_aviso(std::optional<std::string_view> destino) {
    if (!destino)
        return "tinda";
    std::vector<std::string_view> piezas;
    std::string_view resto = *destino;
    while (true) {
        const auto barra = resto.find('/');
        piezas.push_back(resto.substr(0, barra));
        if (barra == std::string_view::npos)
            break;
        resto.remove_prefix(barra + 1);
    }
    // The leading slash makes the first piece empty, so "/t/a/c/b/z" splits into "", "t", "a",
    // "c", "b", "z". Joining the first five gives "/t/a/c/b", while "/t/a" has three pieces and is
    // returned unchanged.
    if (piezas.size() < 5 || piezas[1] != "t" || piezas[3] != "c")
        return std::string(*destino);
    std::string hilo(piezas[0]);
    for (std::size_t k = 1; k < 5; ++k) {
        hilo += '/';
        hilo += piezas[k];
    }
    return hilo;
}

} // namespace tinda::avisos
