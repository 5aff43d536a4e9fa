#pragma once

// Lo que comparten las partes del analizador de URL (url, url_idna, url_host,
// url_analizador). Privado de comun: nadie fuera de esas unidades lo incluye.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"

namespace tinda::url_interno {

constexpr int fin = -1; // el "código EOF" de la máquina de estados

constexpr bool es_alfa(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool es_digito(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool es_alfanum(int c) {
    return es_alfa(c) || es_digito(c);
}
constexpr bool es_hex(int c) {
    return es_digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int valor_hex(int c) {
    return es_digito(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr char minuscula(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool prohibido_en_host(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

constexpr bool prohibido_en_dominio(unsigned char c) {
    return prohibido_en_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Conjuntos de codificación por ciento. Los bytes no ASCII están en todos: codificar byte a
// byte equivale a codificar el UTF-8 de cada código de punto.
enum class Conjunto : std::uint8_t {
    c0,
    fragmento,
    consulta,
    consulta_especial,
    ruta,
    usuario,
    componente,
};

constexpr std::size_t num_conjuntos = 7;

// Por conjunto y byte, si el byte se codifica (en url.cpp).
extern const std::array<std::array<bool, 256>, num_conjuntos> tablas_codificacion;

inline bool sin_codificar(Conjunto k, unsigned char b) {
    return !tablas_codificacion[static_cast<std::size_t>(k)][b];
}

inline void codificar(std::string& salida, char ch, Conjunto k) {
    static constexpr char hex_mayus[] = "0123456789ABCDEF";
    const auto c = static_cast<unsigned char>(ch);
    if (sin_codificar(k, c)) {
        salida += ch;
    } else {
        salida += '%';
        salida += hex_mayus[c >> 4];
        salida += hex_mayus[c & 0xF];
    }
}

std::string decodificar_por_ciento(std::string_view s);

bool es_especial(std::string_view esquema);

// "domain to ASCII" con el motivo del fallo (url_idna.cpp).
Resultado<std::string> dominio_a_ascii(std::string_view dominio, bool estricto);

// Analizador de host: IPv6 entre corchetes, host opaco (esquemas no especiales), dominio o
// IPv4 (url_host.cpp). Devuelve el host serializado.
Resultado<std::string> analizar_host(std::string_view s, bool opaco);

} // namespace tinda::url_interno
