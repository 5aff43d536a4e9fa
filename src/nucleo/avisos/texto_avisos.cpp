#include "nucleo/avisos/texto_avisos.hpp"

#include <vector>

namespace tinda {

namespace {

struct Caracter {
    char32_t punto = 0;
    std::size_t largo = 1;
    bool valido = false;
};

// Un carácter UTF-8 bien formado a partir de i; si no lo es, un byte inválido.
Caracter leer_caracter(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {c, 1, true};
    std::size_t largo;
    char32_t punto;
    unsigned char min2 = 0x80;
    unsigned char max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        largo = 2;
        punto = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        punto = c & 0x0Fu;
        if (c == 0xE0)
            min2 = 0xA0;
        else if (c == 0xED)
            max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        punto = c & 0x07u;
        if (c == 0xF0)
            min2 = 0x90;
        else if (c == 0xF4)
            max2 = 0x8F;
    } else {
        return {};
    }
    if (i + largo > s.size())
        return {};
    for (std::size_t k = 1; k < largo; ++k) {
        const auto ck = static_cast<unsigned char>(s[i + k]);
        const unsigned char menor = k == 1 ? min2 : 0x80;
        const unsigned char mayor = k == 1 ? max2 : 0xBF;
        if (ck < menor || ck > mayor)
            return {};
        punto = (punto << 6) | (ck & 0x3Fu);
    }
    return {punto, largo, true};
}

bool es_control(char32_t punto) {
    return punto <= 0x1F || (punto >= 0x7F && punto <= 0x9F);
}

constexpr std::string_view reemplazo = "\xEF\xBF\xBD";
constexpr std::string_view puntos_suspensivos = "\xE2\x80\xA6";

} // namespace

tl::expected<std::string, puente::ErrorValidacion> validar_destino(std::string_view destino) {
    const auto no = tl::unexpected(puente::ErrorValidacion::DestinoNoValido);
    if (destino.size() < 3 || destino.size() > 512)
        return no;
    if (!destino.starts_with("/t/") || destino.find("://") != std::string_view::npos ||
        destino.find("..") != std::string_view::npos ||
        destino.find('\\') != std::string_view::npos)
        return no;
    for (std::size_t i = 0; i < destino.size();) {
        const auto car = leer_caracter(destino, i);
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
        const auto car = leer_caracter(texto, i);
        if (!car.valido) {
            // Cada byte suelto cuenta como un carácter, para que la salida sea UTF-8 válido.
            salida += reemplazo;
        } else if (es_control(car.punto) && car.punto != U'\n') {
            i += car.largo;
            continue;
        } else {
            salida.append(texto.substr(i, car.largo));
        }
        i += car.largo;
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
    if (piezas.size() < 5 || piezas[1] != "t" || piezas[3] != "c")
        return std::string(*destino);
    std::string hilo(piezas[0]);
    for (std::size_t k = 1; k < 5; ++k) {
        hilo += '/';
        hilo += piezas[k];
    }
    return hilo;
}

} // namespace tinda
