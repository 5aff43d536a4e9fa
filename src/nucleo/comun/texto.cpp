/*
 * Decodes, checks, repairs and writes UTF-8, and builds ASCII JSON strings on the same decoder.
 * Reading goes through decodificar, which yields either a character and its length or the number
 * of bad bytes to step over, so a caller's loop moves forward by at least one byte each time.
 * leer_utf8 drops that second number, which suits the validity check because it stops at the first
 * error; the converters need it to emit one U+FFFD per bad stretch. sustituir stands apart and
 * replaces plain markers.
 */
#include "nucleo/comun/texto.hpp"

namespace tinda {

namespace {

// Writes the low 16 bits only, so a code point above U+FFFF must be split into two surrogates
// first.
void escape_u(std::string& salida, unsigned valor) {
    static constexpr char hex[] = "0123456789abcdef";
    const char e[6] = {'\\',
                       'u',
                       hex[(valor >> 12) & 0xF],
                       hex[(valor >> 8) & 0xF],
                       hex[(valor >> 4) & 0xF],
                       hex[valor & 0xF]};
    salida.append(e, 6);
}

// Each text returned is exactly two characters, a length agregar_cadena_json relies on; null means
// there is no short form.
const char* escape_corto(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

// Como leer_utf8; si está mal formado, *subparte es el largo del prefijo más largo que aún
// podía empezar un carácter (al menos 1): la "subparte máxima" que se cambia por un U+FFFD.
CaracterUtf8 decodificar(std::string_view s, std::size_t i, std::size_t& subparte) {
    subparte = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {c, 1, true};
    std::size_t largo;
    char32_t punto;
    // The second byte has a narrower range after four lead bytes: E0 and F0 raise the minimum to
    // shut out overlong forms, ED stops at 9F to exclude surrogates, and F4 stops at 8F to stay
    // within U+10FFFF.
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
    // E2 82 AC starts with 2, becomes 0x82 and then 0x20AC, the euro sign. If the text ends after
    // E2 82, k is 2 and subparte tells the caller to skip both bytes.
    for (std::size_t k = 1; k < largo; ++k) {
        if (i + k >= s.size()) {
            subparte = k;
            return {};
        }
        const auto ck = static_cast<unsigned char>(s[i + k]);
        if (ck < (k == 1 ? min2 : 0x80) || ck > (k == 1 ? max2 : 0xBF)) {
            subparte = k;
            return {};
        }
        punto = (punto << 6) | (ck & 0x3Fu);
    }
    return {punto, largo, true};
}

} // namespace

CaracterUtf8 leer_utf8(std::string_view s, std::size_t i) {
    std::size_t subparte;
    return decodificar(s, i, subparte);
}

bool es_utf8_valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto car = leer_utf8(s, i);
        if (!car.valido)
            return false;
        i += car.largo;
    }
    return true;
}

void agregar_utf8(std::string& salida, char32_t cp) {
    if (cp < 0x80) {
        salida += static_cast<char>(cp);
    } else if (cp < 0x800) {
        salida += static_cast<char>(0xC0 | (cp >> 6));
        salida += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        salida += static_cast<char>(0xE0 | (cp >> 12));
        salida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        salida += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        salida += static_cast<char>(0xF0 | (cp >> 18));
        salida += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        salida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        salida += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string a_utf32(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t subparte;
        const auto car = decodificar(s, i, subparte);
        r += car.valido ? car.punto : U'\uFFFD';
        i += car.valido ? car.largo : subparte;
    }
    return r;
}

std::string sanear_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t subparte;
        const auto car = decodificar(s, i, subparte);
        if (car.valido) {
            r.append(s.data() + i, car.largo);
            i += car.largo;
        } else {
            r += "\xEF\xBF\xBD";
            i += subparte;
        }
    }
    return r;
}

void agregar_cadena_json(std::string& salida, std::string_view s) {
    salida.push_back('"');
    std::size_t tramo = 0; // inicio de los bytes que van tal cual
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // Flushes the pending plain run before an escape; each branch below then moves tramo past
        // the bytes it consumed, or they would be copied as well.
        salida.append(s.data() + tramo, i - tramo);
        if (const char* corto = escape_corto(c)) {
            salida.append(corto, 2);
            tramo = ++i;
            continue;
        }
        std::size_t subparte;
        const auto car = decodificar(s, i, subparte);
        if (!car.valido) {
            // Un U+FFFD por subparte máxima, como nlohmann: "\xe2\x82" es uno solo.
            escape_u(salida, 0xFFFD);
            i += subparte;
            tramo = i;
            continue;
        }
        auto cp = static_cast<unsigned>(car.punto);
        // U+1F600 minus 0x10000 is 0xF600, which gives the surrogates d83d and de00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            escape_u(salida, 0xD800 + (cp >> 10));
            escape_u(salida, 0xDC00 + (cp & 0x3FF));
        } else {
            escape_u(salida, cp);
        }
        i += car.largo;
        tramo = i;
    }
    salida.append(s.data() + tramo, s.size() - tramo);
    salida.push_back('"');
}

std::string sustituir(std::string texto, std::string_view clave, std::string_view valor) {
    const std::string marca = "{" + std::string(clave) + "}";
    std::size_t pos = 0;
    while ((pos = texto.find(marca, pos)) != std::string::npos) {
        texto.replace(pos, marca.size(), valor);
        // Skipping the inserted value keeps a value that contains its own marker from being
        // expanded again without end.
        pos += valor.size();
    }
    return texto;
}

} // namespace tinda
