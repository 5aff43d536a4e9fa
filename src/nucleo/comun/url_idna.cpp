// Punycode (RFC 3492) y "domain to ASCII" del estándar URL (UTS #46 sobre libidn2).

#include "nucleo/comun/url_interno.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <idn2.h>

#include "nucleo/comun/texto.hpp"

namespace tinda::url_interno {

namespace {

bool es_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool es_ascii(std::u32string_view s) {
    for (char32_t cp : s) {
        if (cp >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string ascii_de(std::u32string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char32_t cp : s) {
        r += static_cast<char>(cp);
    }
    return r;
}

// Punycode (RFC 3492)

constexpr std::uint32_t pc_base = 36;
constexpr std::uint32_t pc_tmin = 1;
constexpr std::uint32_t pc_tmax = 26;
constexpr std::uint32_t pc_skew = 38;
constexpr std::uint32_t pc_damp = 700;
constexpr std::uint32_t pc_bias_inicial = 72;
constexpr std::uint32_t pc_n_inicial = 128;
constexpr std::uint32_t pc_max = 0xFFFFFFFFu;

std::uint32_t pc_adaptar(std::uint32_t delta, std::uint32_t puntos, bool primera) {
    delta = primera ? delta / pc_damp : delta / 2;
    delta += delta / puntos;
    std::uint32_t k = 0;
    while (delta > ((pc_base - pc_tmin) * pc_tmax) / 2) {
        delta /= pc_base - pc_tmin;
        k += pc_base;
    }
    return k + (pc_base - pc_tmin + 1) * delta / (delta + pc_skew);
}

std::uint32_t pc_umbral(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) {
        return pc_tmin;
    }
    if (k >= bias + pc_tmax) {
        return pc_tmax;
    }
    return k - bias;
}

char pc_digito(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::string> punycode_codificar(std::u32string_view entrada) {
    std::string salida;
    for (char32_t cp : entrada) {
        if (cp < 0x80) {
            salida += static_cast<char>(cp);
        }
    }
    const auto basicos = static_cast<std::uint32_t>(salida.size());
    std::uint32_t h = basicos;
    if (basicos > 0) {
        salida += '-';
    }
    std::uint32_t n = pc_n_inicial;
    std::uint32_t delta = 0;
    std::uint32_t bias = pc_bias_inicial;
    const auto total = static_cast<std::uint32_t>(entrada.size());
    while (h < total) {
        std::uint32_t m = pc_max;
        for (char32_t cp : entrada) {
            if (cp >= n && cp < m) {
                m = cp;
            }
        }
        if (m - n > (pc_max - delta) / (h + 1)) {
            return std::nullopt;
        }
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t cp : entrada) {
            if (cp < n && ++delta == 0) {
                return std::nullopt;
            }
            if (cp == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = pc_base;; k += pc_base) {
                    const std::uint32_t t = pc_umbral(k, bias);
                    if (q < t) {
                        break;
                    }
                    salida += pc_digito(t + (q - t) % (pc_base - t));
                    q = (q - t) / (pc_base - t);
                }
                salida += pc_digito(q);
                bias = pc_adaptar(delta, h + 1, h == basicos);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return salida;
}

std::optional<std::u32string> punycode_decodificar(std::string_view entrada) {
    std::u32string salida;
    const auto delimitador = entrada.rfind('-');
    std::size_t pos = 0;
    if (delimitador != std::string_view::npos && delimitador > 0) {
        for (std::size_t i = 0; i < delimitador; ++i) {
            const auto c = static_cast<unsigned char>(entrada[i]);
            if (c >= 0x80) {
                return std::nullopt;
            }
            salida += c;
        }
        pos = delimitador + 1;
    }
    std::uint32_t n = pc_n_inicial;
    std::uint32_t i = 0;
    std::uint32_t bias = pc_bias_inicial;
    while (pos < entrada.size()) {
        const std::uint32_t i_anterior = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = pc_base;; k += pc_base) {
            if (pos >= entrada.size()) {
                return std::nullopt;
            }
            const auto c = static_cast<unsigned char>(entrada[pos++]);
            std::uint32_t d;
            if (c >= 'a' && c <= 'z') {
                d = c - 'a';
            } else if (c >= 'A' && c <= 'Z') {
                d = c - 'A';
            } else if (c >= '0' && c <= '9') {
                d = c - '0' + 26;
            } else {
                return std::nullopt;
            }
            if (d > (pc_max - i) / w) {
                return std::nullopt;
            }
            i += d * w;
            const std::uint32_t t = pc_umbral(k, bias);
            if (d < t) {
                break;
            }
            if (w > pc_max / (pc_base - t)) {
                return std::nullopt;
            }
            w *= pc_base - t;
        }
        const auto largo = static_cast<std::uint32_t>(salida.size()) + 1;
        bias = pc_adaptar(i - i_anterior, largo, i_anterior == 0);
        if (i / largo > pc_max - n) {
            return std::nullopt;
        }
        n += i / largo;
        i %= largo;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
            return std::nullopt;
        }
        salida.insert(salida.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return salida;
}

// "domain to ASCII": UTS #46 no transicional sobre libidn2.
//
// idn2_lookup_u8 no sirve tal cual: en modo no transicional aplica además las reglas de
// IDNA2008 (rechaza símbolos que UTS #46 admite, guiones en 3.ª y 4.ª posición, etiquetas
// largas), y en modo transicional convierte ß, ς, ZWJ y ZWNJ. Por eso aquí libidn2 solo
// mapea y normaliza trozos de etiqueta sin guiones ni esos cuatro caracteres (modo
// transicional), y el resto (guiones, desviaciones, Punycode, longitudes) se hace a mano.

bool es_desviacion(char32_t cp) {
    return cp == 0xDF || cp == 0x3C2 || cp == 0x200C || cp == 0x200D;
}

constexpr char32_t ignorado = 0;

// Separadores que el mapeo convierte en "." o "-" (se tratan antes de trocear) y cambios de
// UTS #46 15.1 que la tabla de libidn2 2.3 todavía no tiene (antes no permitidos).
char32_t premapear(char32_t cp) {
    switch (cp) {
    case 0x3002:
    case 0xFF0E:
    case 0xFF61:
        return '.';
    case 0xFE63:
    case 0xFF0D:
        return '-';
    case 0x1E9E:
        return 0xDF;
    case 0x04C0:
        return 0x04CF;
    case 0x2132:
        return 0x214E;
    case 0x2183:
        return 0x2184;
    case 0x10C7:
        return 0x2D27;
    case 0x10CD:
        return 0x2D2D;
    case 0x2F868:
        return 0x36FC;
    case 0x2F874:
        return 0x5F53;
    case 0x2F91F:
        return 0x243AB;
    case 0x2F95F:
        return 0x7AEE;
    case 0x2F9BF:
        return 0x45D7;
    case 0x180E:
        return ignorado;
    default:
        break;
    }
    if (cp >= 0x10A0 && cp <= 0x10C5) {
        return cp - 0x10A0 + 0x2D00;
    }
    if (cp >= 0x206A && cp <= 0x206F) {
        return ignorado;
    }
    return cp;
}

// Letras que siempre empiezan un grupo de NFC (ninguna se compone con lo anterior): cortar
// antes de ellas no cambia la normalización.
bool es_inicio_seguro(char32_t cp) {
    return (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) ||
           (cp >= 0x386 && cp <= 0x3CE) || (cp >= 0x400 && cp <= 0x481) ||
           (cp >= 0x48A && cp <= 0x52F) || (cp >= 0x5D0 && cp <= 0x5EA) ||
           (cp >= 0x620 && cp <= 0x64A) || (cp >= 0xE01 && cp <= 0xE2E) ||
           (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) ||
           (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3);
}

// Bloques de escritura de derecha a izquierda (incluye sus marcas, que no molestan).
bool es_rtl(char32_t cp) {
    return (cp >= 0x590 && cp <= 0x8FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
           (cp >= 0x1E800 && cp <= 0x1EFFF);
}

struct Idn2Texto {
    char* p = nullptr;
    ~Idn2Texto() { idn2_free(p); }
};

constexpr std::size_t max_trozo = 8;

// Mapea y normaliza (NFC) un trozo sin guiones, puntos ni desviaciones. Con relleno se
// antepone un "0" (no se compone con nada) para que libidn2 no tome una marca combinante
// del trozo por el principio de la etiqueta.
std::optional<std::u32string> mapear_trozo(std::u32string_view trozo, bool relleno) {
    std::string utf8 = relleno ? "0" : "";
    for (char32_t cp : trozo) {
        agregar_utf8(utf8, cp);
    }
    Idn2Texto salida;
    const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()),
                                  reinterpret_cast<std::uint8_t**>(&salida.p), IDN2_TRANSITIONAL);
    if (rc != IDN2_OK || salida.p == nullptr) {
        return std::nullopt;
    }
    const std::string_view ace(salida.p);
    if (ace.find('.') != std::string_view::npos) {
        return std::nullopt; // UTS #46 15.1 no permite mapeos que contengan un punto
    }
    std::u32string r;
    if (ace.size() >= 4 && ace.substr(0, 4) == "xn--") {
        auto d = punycode_decodificar(ace.substr(4));
        if (!d) {
            return std::nullopt;
        }
        r = std::move(*d);
    } else {
        r.assign(ace.begin(), ace.end());
    }
    if (relleno) {
        if (r.empty() || r.front() != U'0') {
            return std::nullopt;
        }
        r.erase(0, 1);
    }
    return r;
}

// Mapeo de UTS #46 (no transicional, sin reglas STD3) de una etiqueta ya premapeada.
std::optional<std::u32string> mapear_etiqueta(std::u32string_view etiqueta) {
    std::u32string r;
    r.reserve(etiqueta.size());
    const std::size_t n = etiqueta.size();
    std::size_t i = 0;
    const auto entra_en_trozo = [](char32_t cp) { return cp >= 0x80 && !es_desviacion(cp); };
    // libidn2 no admite otros ASCII junto a no ASCII; "<", "=" y ">" sí hacen falta porque
    // se componen con U+0338.
    const auto puede_encabezar = [](char32_t cp) {
        return es_alfanum(static_cast<int>(cp)) || cp == '<' || cp == '=' || cp == '>';
    };
    while (i < n) {
        const char32_t cp = etiqueta[i];
        const bool sigue_trozo = i + 1 < n && entra_en_trozo(etiqueta[i + 1]);
        if (cp == '-' || es_desviacion(cp) ||
            (cp < 0x80 && !(sigue_trozo && puede_encabezar(cp)))) {
            r += cp < 0x80 ? static_cast<char32_t>(minuscula(static_cast<char>(cp))) : cp;
            ++i;
            continue;
        }
        // Trozo: un ASCII opcional y los no ASCII que le siguen (sus marcas van con él).
        std::size_t j = cp < 0x80 ? i + 1 : i;
        while (j < n && entra_en_trozo(etiqueta[j]) &&
               !(j - i >= max_trozo && es_inicio_seguro(etiqueta[j]))) {
            ++j;
        }
        const bool relleno = i > 0 && cp >= 0x80;
        auto m = mapear_trozo(etiqueta.substr(i, j - i), relleno);
        if (!m) {
            return std::nullopt;
        }
        r += *m;
        i = j;
    }
    return r;
}

// Reglas CheckJoiners y CheckBidi: libidn2 las comprueba en modo no transicional, junto con
// otras de IDNA2008 más estrictas; solo se le pregunta por etiquetas donde pueden fallar, y
// un rechazo cuenta aunque venga de esas otras reglas.
bool contexto_valido(std::u32string_view etiqueta) {
    bool mirar = false;
    for (char32_t cp : etiqueta) {
        if (cp == 0x200C || cp == 0x200D || es_rtl(cp)) {
            mirar = true;
            break;
        }
    }
    if (!mirar) {
        return true;
    }
    std::string utf8;
    for (char32_t cp : etiqueta) {
        // Para las reglas bidi y de unión "_" equivale a "-", y libidn2 no le aplica las de
        // guiones.
        agregar_utf8(utf8, cp == '-' ? U'_' : cp);
    }
    return idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()), nullptr,
                          IDN2_NONTRANSITIONAL) == IDN2_OK;
}

bool empieza_por_xn(std::u32string_view s) {
    return s.size() >= 4 && s[0] == 'x' && s[1] == 'n' && s[2] == '-' && s[3] == '-';
}

// Etiqueta "xn--": el Punycode debe decodificar a una etiqueta válida no ASCII.
bool etiqueta_a_valida(std::string_view resto) {
    auto u = punycode_decodificar(resto);
    if (!u || u->empty() || es_ascii(*u) || empieza_por_xn(*u)) {
        return false;
    }
    for (char32_t cp : *u) {
        if (premapear(cp) != cp) {
            return false;
        }
    }
    auto m = mapear_etiqueta(*u);
    return m && *m == *u && contexto_valido(*u);
}

std::optional<std::string> procesar_etiqueta(std::u32string_view etiqueta) {
    if (es_ascii(etiqueta)) {
        std::string r = ascii_de(etiqueta);
        for (char& c : r) {
            c = minuscula(c);
        }
        if (r.size() >= 4 && r.compare(0, 4, "xn--") == 0 &&
            !etiqueta_a_valida(std::string_view(r).substr(4))) {
            return std::nullopt;
        }
        return r;
    }
    auto m = mapear_etiqueta(etiqueta);
    if (!m) {
        return std::nullopt;
    }
    if (es_ascii(*m)) {
        std::string r = ascii_de(*m);
        if (empieza_por_xn(*m) && !etiqueta_a_valida(std::string_view(r).substr(4))) {
            return std::nullopt;
        }
        return r;
    }
    if (empieza_por_xn(*m) || !contexto_valido(*m)) {
        return std::nullopt;
    }
    auto p = punycode_codificar(*m);
    if (!p) {
        return std::nullopt;
    }
    return "xn--" + *p;
}

const char* const error_dominio = "dominio no válido";
const char* const error_prohibido = "código de punto de dominio prohibido";

bool longitudes_dns_validas(std::string_view dominio) {
    if (!dominio.empty() && dominio.back() == '.') {
        dominio.remove_suffix(1);
    }
    if (dominio.empty() || dominio.size() > 253) {
        return false;
    }
    std::size_t inicio = 0;
    while (true) {
        const auto punto = dominio.find('.', inicio);
        const auto largo = (punto == std::string_view::npos ? dominio.size() : punto) - inicio;
        if (largo == 0 || largo > 63) {
            return false;
        }
        if (punto == std::string_view::npos) {
            return true;
        }
        inicio = punto + 1;
    }
}

// Mapeo, validación y Punycode, etiqueta a etiqueta.
Resultado<std::string> etiquetas_a_ascii(std::string_view dominio) {
    if (dominio.find('\0') != std::string_view::npos) {
        return fallo(error_prohibido);
    }
    if (!es_utf8_valido(dominio)) {
        return fallo(error_dominio);
    }
    std::u32string premapeado;
    for (char32_t cp : a_utf32(dominio)) {
        if (const char32_t m = premapear(cp); m != ignorado) {
            premapeado += m;
        }
    }
    std::string resultado;
    std::u32string_view resto(premapeado);
    while (true) {
        const auto punto = resto.find(U'.');
        auto etiqueta = procesar_etiqueta(resto.substr(0, punto));
        if (!etiqueta) {
            return fallo(error_dominio);
        }
        resultado += *etiqueta;
        if (punto == std::u32string_view::npos) {
            return resultado;
        }
        resultado += '.';
        resto.remove_prefix(punto + 1);
    }
}

} // namespace

Resultado<std::string> dominio_a_ascii(std::string_view dominio, bool estricto) {
    std::string resultado;
    if (!estricto && es_ascii(dominio)) {
        // Un dominio ASCII solo se pasa a minúsculas, sin validar sus etiquetas "xn--": así lo
        // esperan los casos de toascii.json.
        resultado.reserve(dominio.size());
        for (char c : dominio) {
            resultado += minuscula(c);
        }
    } else {
        auto r = etiquetas_a_ascii(dominio);
        if (!r) {
            return r;
        }
        resultado = std::move(*r);
    }
    if (estricto) {
        for (char c : resultado) {
            if (!(es_alfanum(c) || c == '-' || c == '.')) {
                return fallo(error_prohibido);
            }
        }
        if (!longitudes_dns_validas(resultado)) {
            return fallo(error_dominio);
        }
        return resultado;
    }
    if (resultado.empty()) {
        return fallo(error_dominio);
    }
    for (char c : resultado) {
        if (prohibido_en_dominio(static_cast<unsigned char>(c))) {
            return fallo(error_prohibido);
        }
    }
    return resultado;
}

} // namespace tinda::url_interno
