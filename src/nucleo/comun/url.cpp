#include "nucleo/comun/url.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <idn2.h>

namespace tinda {

namespace {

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

bool es_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool iguales_sin_caja(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (minuscula(a[i]) != minuscula(b[i])) {
            return false;
        }
    }
    return true;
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

constexpr bool pertenece(Conjunto k, unsigned char c) {
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    switch (k) {
    case Conjunto::c0:
        return false;
    case Conjunto::fragmento:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Conjunto::consulta:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Conjunto::consulta_especial:
        return pertenece(Conjunto::consulta, c) || c == '\'';
    case Conjunto::ruta:
        return pertenece(Conjunto::consulta, c) || c == '?' || c == '^' || c == '`' || c == '{' ||
               c == '}';
    case Conjunto::usuario:
        return pertenece(Conjunto::ruta, c) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= '^') || c == '|';
    case Conjunto::componente:
        return pertenece(Conjunto::usuario, c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
    }
    return true;
}

constexpr std::size_t num_conjuntos = 7;

constexpr auto tablas_codificacion = [] {
    std::array<std::array<bool, 256>, num_conjuntos> t{};
    for (std::size_t k = 0; k < num_conjuntos; ++k) {
        for (std::size_t c = 0; c < 256; ++c) {
            t[k][c] = pertenece(static_cast<Conjunto>(k), static_cast<unsigned char>(c));
        }
    }
    return t;
}();

constexpr char hex_mayus[] = "0123456789ABCDEF";

inline void codificar(std::string& salida, char ch, Conjunto k) {
    const auto c = static_cast<unsigned char>(ch);
    if (tablas_codificacion[static_cast<std::size_t>(k)][c]) {
        salida += '%';
        salida += hex_mayus[c >> 4];
        salida += hex_mayus[c & 0xF];
    } else {
        salida += ch;
    }
}

std::string decodificar_por_ciento(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && es_hex(s[i + 1]) && es_hex(s[i + 2])) {
            r += static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

void anadir_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr char32_t reemplazo = 0xFFFD;

// Decodificador UTF-8 del estándar Encoding: cada subsecuencia mal formada maximal da un U+FFFD.
// Devuelve si hubo alguna.
template <class F> bool decodificar_utf8(std::string_view s, F&& emitir) {
    bool errores = false;
    char32_t cp = 0;
    int faltan = 0;
    unsigned char menor = 0x80;
    unsigned char mayor = 0xBF;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (faltan == 0) {
            ++i;
            if (b < 0x80) {
                emitir(static_cast<char32_t>(b));
            } else if (b >= 0xC2 && b <= 0xDF) {
                faltan = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                menor = b == 0xE0 ? 0xA0 : 0x80;
                mayor = b == 0xED ? 0x9F : 0xBF;
                faltan = 2;
                cp = b & 0xF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                menor = b == 0xF0 ? 0x90 : 0x80;
                mayor = b == 0xF4 ? 0x8F : 0xBF;
                faltan = 3;
                cp = b & 0x7;
            } else {
                errores = true;
                emitir(reemplazo);
            }
            continue;
        }
        if (b < menor || b > mayor) {
            // El byte no consumido se vuelve a mirar como inicio de secuencia.
            faltan = 0;
            menor = 0x80;
            mayor = 0xBF;
            errores = true;
            emitir(reemplazo);
            continue;
        }
        ++i;
        menor = 0x80;
        mayor = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (--faltan == 0) {
            emitir(cp);
        }
    }
    if (faltan != 0) {
        errores = true;
        emitir(reemplazo);
    }
    return errores;
}

bool utf8_valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
        ++i;
    }
    return i == s.size() || !decodificar_utf8(s.substr(i), [](char32_t) {});
}

std::string sanear_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 8);
    decodificar_utf8(s, [&](char32_t cp) { anadir_utf8(r, cp); });
    return r;
}

std::optional<std::u32string> utf8_estricto(std::string_view s) {
    if (!utf8_valido(s)) {
        return std::nullopt;
    }
    std::u32string r;
    r.reserve(s.size());
    decodificar_utf8(s, [&](char32_t cp) { r += cp; });
    return r;
}

std::string a_utf8(std::u32string_view s) {
    std::string r;
    r.reserve(s.size() * 2);
    for (char32_t cp : s) {
        anadir_utf8(r, cp);
    }
    return r;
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
    utf8 += a_utf8(trozo);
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
        anadir_utf8(utf8, cp == '-' ? U'_' : cp);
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

Resultado<std::string> dominio_a_ascii_interno(std::string_view dominio, bool estricto) {
    std::string resultado;
    if (!estricto && es_ascii(dominio)) {
        // Un dominio ASCII solo se pasa a minúsculas, sin validar sus etiquetas "xn--": así lo
        // esperan los casos de toascii.json.
        resultado.reserve(dominio.size());
        for (char c : dominio) {
            resultado += minuscula(c);
        }
    } else {
        if (dominio.find('\0') != std::string_view::npos) {
            return fallo(error_prohibido);
        }
        auto cps = utf8_estricto(dominio);
        if (!cps) {
            return fallo(error_dominio);
        }
        std::u32string premapeado;
        premapeado.reserve(cps->size());
        for (char32_t cp : *cps) {
            if (const char32_t m = premapear(cp); m != ignorado) {
                premapeado += m;
            }
        }
        std::u32string_view resto(premapeado);
        while (true) {
            const auto punto = resto.find(U'.');
            auto etiqueta = procesar_etiqueta(resto.substr(0, punto));
            if (!etiqueta) {
                return fallo(error_dominio);
            }
            resultado += *etiqueta;
            if (punto == std::u32string_view::npos) {
                break;
            }
            resultado += '.';
            resto.remove_prefix(punto + 1);
        }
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

const char* const error_ipv4 = "dirección IPv4 no válida";
const char* const error_ipv6 = "dirección IPv6 no válida";

// Número IPv4 (decimal, 0x hexadecimal o 0 octal); satura por encima de 2^32 para no
// desbordar con entradas largas, que igual acaban rechazadas.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    unsigned base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (base == 16 && es_hex(c)) {
            d = static_cast<unsigned>(valor_hex(c));
        } else if (es_digito(c) && static_cast<unsigned>(c - '0') < base) {
            d = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        v = v * base + d;
        if (v > (std::uint64_t{1} << 33)) {
            v = std::uint64_t{1} << 33;
        }
    }
    return v;
}

bool termina_en_numero(std::string_view s) {
    if (!s.empty() && s.back() == '.') {
        s.remove_suffix(1);
        if (s.empty()) {
            return false;
        }
    }
    const auto punto = s.rfind('.');
    const std::string_view ultima = punto == std::string_view::npos ? s : s.substr(punto + 1);
    if (ultima.empty()) {
        return false;
    }
    bool digitos = true;
    for (char c : ultima) {
        digitos = digitos && es_digito(c);
    }
    return digitos || numero_ipv4(ultima).has_value();
}

std::optional<std::uint32_t> analizar_ipv4(std::string_view s) {
    std::array<std::uint64_t, 4> numeros{};
    std::size_t cuantos = 0;
    if (!s.empty() && s.back() == '.') {
        s.remove_suffix(1);
    }
    std::size_t inicio = 0;
    while (true) {
        const auto punto = s.find('.', inicio);
        const auto parte =
            s.substr(inicio, punto == std::string_view::npos ? s.npos : punto - inicio);
        if (cuantos == 4) {
            return std::nullopt;
        }
        auto v = numero_ipv4(parte);
        if (!v) {
            return std::nullopt;
        }
        numeros[cuantos++] = *v;
        if (punto == std::string_view::npos) {
            break;
        }
        inicio = punto + 1;
    }
    for (std::size_t i = 0; i + 1 < cuantos; ++i) {
        if (numeros[i] > 255) {
            return std::nullopt;
        }
    }
    if (numeros[cuantos - 1] >= (std::uint64_t{1} << (8 * (5 - cuantos)))) {
        return std::nullopt;
    }
    std::uint64_t ip = numeros[cuantos - 1];
    for (std::size_t i = 0; i + 1 < cuantos; ++i) {
        ip += numeros[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(ip);
}

std::string serializar_ipv4(std::uint32_t ip) {
    std::string r;
    for (int i = 3; i >= 0; --i) {
        r += std::to_string((ip >> (8 * i)) & 0xFF);
        if (i > 0) {
            r += '.';
        }
    }
    return r;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> analizar_ipv6(std::string_view s) {
    Ipv6 dir{};
    std::size_t pieza = 0;
    std::optional<std::size_t> comprimir;
    std::size_t p = 0;
    const auto car = [&](std::size_t i) {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : fin;
    };
    if (car(p) == ':') {
        if (car(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        comprimir = ++pieza;
    }
    while (car(p) != fin) {
        if (pieza == 8) {
            return std::nullopt;
        }
        if (car(p) == ':') {
            if (comprimir) {
                return std::nullopt;
            }
            ++p;
            comprimir = ++pieza;
            continue;
        }
        unsigned valor = 0;
        std::size_t largo = 0;
        while (largo < 4 && es_hex(car(p))) {
            valor = valor * 0x10 + static_cast<unsigned>(valor_hex(car(p)));
            ++p;
            ++largo;
        }
        if (car(p) == '.') {
            if (largo == 0) {
                return std::nullopt;
            }
            p -= largo;
            if (pieza > 6) {
                return std::nullopt;
            }
            int vistos = 0;
            while (car(p) != fin) {
                int trozo = -1;
                if (vistos > 0) {
                    if (car(p) == '.' && vistos < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!es_digito(car(p))) {
                    return std::nullopt;
                }
                while (es_digito(car(p))) {
                    const int d = car(p) - '0';
                    if (trozo == -1) {
                        trozo = d;
                    } else if (trozo == 0) {
                        return std::nullopt;
                    } else {
                        trozo = trozo * 10 + d;
                    }
                    if (trozo > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                dir[pieza] = static_cast<std::uint16_t>(dir[pieza] * 0x100 + trozo);
                ++vistos;
                if (vistos == 2 || vistos == 4) {
                    ++pieza;
                }
            }
            if (vistos != 4) {
                return std::nullopt;
            }
            break;
        }
        if (car(p) == ':') {
            ++p;
            if (car(p) == fin) {
                return std::nullopt;
            }
        } else if (car(p) != fin) {
            return std::nullopt;
        }
        dir[pieza] = static_cast<std::uint16_t>(valor);
        ++pieza;
    }
    if (comprimir) {
        std::size_t cambios = pieza - *comprimir;
        pieza = 7;
        while (pieza != 0 && cambios > 0) {
            std::swap(dir[pieza], dir[*comprimir + cambios - 1]);
            --pieza;
            --cambios;
        }
    } else if (pieza != 8) {
        return std::nullopt;
    }
    return dir;
}

std::string serializar_ipv6(const Ipv6& dir) {
    // La racha de ceros más larga (de dos o más; la primera si empatan) se comprime.
    std::size_t comprimir = 8;
    std::size_t mejor = 1;
    for (std::size_t i = 0; i < 8;) {
        if (dir[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && dir[j] == 0) {
            ++j;
        }
        if (j - i > mejor) {
            mejor = j - i;
            comprimir = i;
        }
        i = j;
    }
    std::string r;
    constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == comprimir) {
            r += i == 0 ? "::" : ":";
            i += mejor - 1;
            continue;
        }
        const unsigned v = dir[i];
        bool escrito = false;
        for (int d = 3; d >= 0; --d) {
            const unsigned nib = (v >> (4 * d)) & 0xF;
            if (nib != 0 || escrito || d == 0) {
                r += hex[nib];
                escrito = true;
            }
        }
        if (i != 7) {
            r += ':';
        }
    }
    return r;
}

Resultado<std::string> analizar_host_opaco(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        if (prohibido_en_host(static_cast<unsigned char>(c))) {
            return fallo("host no válido");
        }
        codificar(r, c, Conjunto::c0);
    }
    return r;
}

Resultado<std::string> analizar_host(std::string_view s, bool opaco) {
    if (!s.empty() && s.front() == '[') {
        if (s.size() < 2 || s.back() != ']') {
            return fallo(error_ipv6);
        }
        auto dir = analizar_ipv6(s.substr(1, s.size() - 2));
        if (!dir) {
            return fallo(error_ipv6);
        }
        return "[" + serializar_ipv6(*dir) + "]";
    }
    if (opaco) {
        return analizar_host_opaco(s);
    }
    auto ascii = dominio_a_ascii_interno(decodificar_por_ciento(s), false);
    if (!ascii) {
        return ascii;
    }
    if (termina_en_numero(*ascii)) {
        auto ip = analizar_ipv4(*ascii);
        if (!ip) {
            return fallo(error_ipv4);
        }
        return serializar_ipv4(*ip);
    }
    return ascii;
}

bool es_especial(std::string_view esquema) {
    return esquema == "http" || esquema == "https" || esquema == "ws" || esquema == "wss" ||
           esquema == "ftp" || esquema == "file";
}

bool es_letra_unidad(std::string_view s) {
    return s.size() == 2 && es_alfa(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool es_letra_unidad_normalizada(std::string_view s) {
    return s.size() == 2 && es_alfa(s[0]) && s[1] == ':';
}

bool empieza_con_letra_unidad(std::string_view s) {
    return s.size() >= 2 && es_letra_unidad(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool es_punto(std::string_view s) {
    return s == "." || iguales_sin_caja(s, "%2e");
}

bool es_doble_punto(std::string_view s) {
    return s == ".." || iguales_sin_caja(s, ".%2e") || iguales_sin_caja(s, "%2e.") ||
           iguales_sin_caja(s, "%2e%2e");
}

// Quita espacios y controles C0 de los extremos, y tabuladores y saltos de línea de dentro.
// Los bytes que no forman UTF-8 válido pasan a U+FFFD, como al convertir texto del navegador.
std::string_view preparar_entrada(std::string_view e, std::string& almacen) {
    while (!e.empty() && static_cast<unsigned char>(e.front()) <= 0x20) {
        e.remove_prefix(1);
    }
    while (!e.empty() && static_cast<unsigned char>(e.back()) <= 0x20) {
        e.remove_suffix(1);
    }
    bool sucia = false;
    bool no_ascii = false;
    for (char c : e) {
        no_ascii |= static_cast<unsigned char>(c) >= 0x80;
        sucia |= c == '\t' || c == '\n' || c == '\r';
    }
    if (!sucia && (!no_ascii || utf8_valido(e))) {
        return e;
    }
    almacen = sanear_utf8(e);
    std::erase_if(almacen, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return almacen;
}

} // namespace

class AnalizadorUrl {
public:
    static Resultado<Url> analizar(std::string_view entrada, const Url* base);

private:
    static void acortar_ruta(Url& url) {
        if (url.esquema_ == "file" && url.ruta_.size() == 1 &&
            es_letra_unidad_normalizada(url.ruta_[0])) {
            return;
        }
        if (!url.ruta_.empty()) {
            url.ruta_.pop_back();
        }
    }
};

Resultado<Url> AnalizadorUrl::analizar(std::string_view entrada, const Url* base) {
    enum class Estado : std::uint8_t {
        inicio_esquema,
        esquema,
        sin_esquema,
        especial_relativo_o_autoridad,
        ruta_o_autoridad,
        relativo,
        barra_relativa,
        barras_autoridad_especial,
        ignorar_barras_autoridad_especial,
        autoridad,
        host,
        puerto,
        archivo,
        barra_archivo,
        host_archivo,
        inicio_ruta,
        ruta,
        ruta_opaca,
        consulta,
        fragmento,
    };

    std::string almacen;
    const std::string_view s = preparar_entrada(entrada, almacen);
    const auto n = static_cast<std::ptrdiff_t>(s.size());

    Url url;
    std::string buffer;
    bool especial = false;
    bool arroba_vista = false;
    bool dentro_corchetes = false;
    bool clave_vista = false;
    Estado estado = Estado::inicio_esquema;

    const auto car = [&](std::ptrdiff_t i) {
        return i >= 0 && i < n ? static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) : fin;
    };
    // Tramo desde p de bytes que se copian tal cual (ni se codifican ni cambian de estado).
    const auto tramo = [&](std::ptrdiff_t p, auto&& normal) {
        std::ptrdiff_t q = p;
        while (q < n && normal(static_cast<unsigned char>(s[static_cast<std::size_t>(q)]))) {
            ++q;
        }
        return s.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p));
    };
    const auto sin_codificar = [](Conjunto k, unsigned char b) {
        return !tablas_codificacion[static_cast<std::size_t>(k)][b];
    };
    const auto desde = [&](std::ptrdiff_t p) {
        return p < n ? s.substr(static_cast<std::size_t>(p)) : std::string_view{};
    };

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = car(p);
        switch (estado) {
        case Estado::inicio_esquema:
            if (es_alfa(c)) {
                buffer += minuscula(static_cast<char>(c));
                estado = Estado::esquema;
            } else {
                estado = Estado::sin_esquema;
                --p;
            }
            break;

        case Estado::esquema:
            if (es_alfanum(c) || c == '+' || c == '-' || c == '.') {
                buffer += minuscula(static_cast<char>(c));
            } else if (c == ':') {
                url.esquema_ = std::move(buffer);
                buffer.clear();
                especial = es_especial(url.esquema_);
                if (url.esquema_ == "file") {
                    estado = Estado::archivo;
                } else if (especial && base != nullptr && base->esquema_ == url.esquema_) {
                    estado = Estado::especial_relativo_o_autoridad;
                } else if (especial) {
                    estado = Estado::barras_autoridad_especial;
                } else if (car(p + 1) == '/') {
                    estado = Estado::ruta_o_autoridad;
                    ++p;
                } else {
                    url.ruta_es_opaca_ = true;
                    estado = Estado::ruta_opaca;
                }
            } else {
                buffer.clear();
                estado = Estado::sin_esquema;
                p = -1;
            }
            break;

        case Estado::sin_esquema:
            if (base == nullptr || (base->ruta_es_opaca_ && c != '#')) {
                return fallo("URL relativa sin base");
            }
            if (base->ruta_es_opaca_) {
                url.esquema_ = base->esquema_;
                url.ruta_es_opaca_ = true;
                url.ruta_opaca_texto_ = base->ruta_opaca_texto_;
                url.consulta_ = base->consulta_;
                url.fragmento_.emplace();
                estado = Estado::fragmento;
            } else {
                estado = base->esquema_ != "file" ? Estado::relativo : Estado::archivo;
                --p;
            }
            break;

        case Estado::especial_relativo_o_autoridad:
            if (c == '/' && car(p + 1) == '/') {
                estado = Estado::ignorar_barras_autoridad_especial;
                ++p;
            } else {
                estado = Estado::relativo;
                --p;
            }
            break;

        case Estado::ruta_o_autoridad:
            if (c == '/') {
                estado = Estado::autoridad;
            } else {
                estado = Estado::ruta;
                --p;
            }
            break;

        case Estado::relativo:
            url.esquema_ = base->esquema_;
            especial = es_especial(url.esquema_);
            if (c == '/' || (especial && c == '\\')) {
                estado = Estado::barra_relativa;
            } else {
                url.usuario_ = base->usuario_;
                url.clave_ = base->clave_;
                url.host_ = base->host_;
                url.puerto_ = base->puerto_;
                url.ruta_ = base->ruta_;
                url.consulta_ = base->consulta_;
                if (c == '?') {
                    url.consulta_.emplace();
                    estado = Estado::consulta;
                } else if (c == '#') {
                    url.fragmento_.emplace();
                    estado = Estado::fragmento;
                } else if (c != fin) {
                    url.consulta_.reset();
                    acortar_ruta(url);
                    estado = Estado::ruta;
                    --p;
                }
            }
            break;

        case Estado::barra_relativa:
            if (especial && (c == '/' || c == '\\')) {
                estado = Estado::ignorar_barras_autoridad_especial;
            } else if (c == '/') {
                estado = Estado::autoridad;
            } else {
                url.usuario_ = base->usuario_;
                url.clave_ = base->clave_;
                url.host_ = base->host_;
                url.puerto_ = base->puerto_;
                estado = Estado::ruta;
                --p;
            }
            break;

        case Estado::barras_autoridad_especial:
            estado = Estado::ignorar_barras_autoridad_especial;
            if (c == '/' && car(p + 1) == '/') {
                ++p;
            } else {
                --p;
            }
            break;

        case Estado::ignorar_barras_autoridad_especial:
            if (c != '/' && c != '\\') {
                estado = Estado::autoridad;
                --p;
            }
            break;

        case Estado::autoridad:
            if (c == '@') {
                if (arroba_vista) {
                    buffer.insert(0, "%40");
                }
                arroba_vista = true;
                for (char ch : buffer) {
                    if (ch == ':' && !clave_vista) {
                        clave_vista = true;
                        continue;
                    }
                    codificar(clave_vista ? url.clave_ : url.usuario_, ch, Conjunto::usuario);
                }
                buffer.clear();
            } else if (c == fin || c == '/' || c == '?' || c == '#' || (especial && c == '\\')) {
                if (arroba_vista && buffer.empty()) {
                    return fallo("host vacío");
                }
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                estado = Estado::host;
            } else {
                const auto t = tramo(p, [&](unsigned char b) {
                    return b != '@' && b != '/' && b != '?' && b != '#' && b != '\\';
                });
                if (t.empty()) {
                    buffer += static_cast<char>(c);
                } else {
                    buffer += t;
                    p += static_cast<std::ptrdiff_t>(t.size()) - 1;
                }
            }
            break;

        case Estado::host:
            if (c == ':' && !dentro_corchetes) {
                if (buffer.empty()) {
                    return fallo("host vacío");
                }
                auto h = analizar_host(buffer, !especial);
                if (!h) {
                    return fallo(std::move(h.error()));
                }
                url.host_ = std::move(*h);
                buffer.clear();
                estado = Estado::puerto;
            } else if (c == fin || c == '/' || c == '?' || c == '#' || (especial && c == '\\')) {
                --p;
                if (especial && buffer.empty()) {
                    return fallo("host vacío");
                }
                auto h = analizar_host(buffer, !especial);
                if (!h) {
                    return fallo(std::move(h.error()));
                }
                url.host_ = std::move(*h);
                buffer.clear();
                estado = Estado::inicio_ruta;
            } else if (const auto t = tramo(p,
                                            [](unsigned char b) {
                                                return b != ':' && b != '/' && b != '?' &&
                                                       b != '#' && b != '\\' && b != '[' &&
                                                       b != ']';
                                            });
                       !t.empty()) {
                buffer += t;
                p += static_cast<std::ptrdiff_t>(t.size()) - 1;
            } else {
                if (c == '[') {
                    dentro_corchetes = true;
                } else if (c == ']') {
                    dentro_corchetes = false;
                }
                buffer += static_cast<char>(c);
            }
            break;

        case Estado::puerto:
            if (es_digito(c)) {
                buffer += static_cast<char>(c);
            } else if (c == fin || c == '/' || c == '?' || c == '#' || (especial && c == '\\')) {
                if (!buffer.empty()) {
                    const auto primero = buffer.find_first_not_of('0');
                    const std::string_view cifras = primero == std::string::npos
                                                        ? std::string_view{}
                                                        : std::string_view(buffer).substr(primero);
                    if (cifras.size() > 5) {
                        return fallo("puerto no válido");
                    }
                    unsigned valor = 0;
                    for (char d : cifras) {
                        valor = valor * 10 + static_cast<unsigned>(d - '0');
                    }
                    if (valor > 65535) {
                        return fallo("puerto no válido");
                    }
                    const auto puerto = static_cast<std::uint16_t>(valor);
                    if (puerto_por_defecto(url.esquema_) == puerto) {
                        url.puerto_.reset();
                    } else {
                        url.puerto_ = puerto;
                    }
                    buffer.clear();
                }
                estado = Estado::inicio_ruta;
                --p;
            } else {
                return fallo("puerto no válido");
            }
            break;

        case Estado::archivo:
            url.esquema_ = "file";
            especial = true;
            url.host_.emplace();
            if (c == '/' || c == '\\') {
                estado = Estado::barra_archivo;
            } else if (base != nullptr && base->esquema_ == "file") {
                url.host_ = base->host_;
                url.ruta_ = base->ruta_;
                url.consulta_ = base->consulta_;
                if (c == '?') {
                    url.consulta_.emplace();
                    estado = Estado::consulta;
                } else if (c == '#') {
                    url.fragmento_.emplace();
                    estado = Estado::fragmento;
                } else if (c != fin) {
                    url.consulta_.reset();
                    if (!empieza_con_letra_unidad(desde(p))) {
                        acortar_ruta(url);
                    } else {
                        url.ruta_.clear();
                    }
                    estado = Estado::ruta;
                    --p;
                }
            } else {
                estado = Estado::ruta;
                --p;
            }
            break;

        case Estado::barra_archivo:
            if (c == '/' || c == '\\') {
                estado = Estado::host_archivo;
            } else {
                if (base != nullptr && base->esquema_ == "file") {
                    url.host_ = base->host_;
                    if (!empieza_con_letra_unidad(desde(p)) && !base->ruta_.empty() &&
                        es_letra_unidad_normalizada(base->ruta_[0])) {
                        url.ruta_.push_back(base->ruta_[0]);
                    }
                }
                estado = Estado::ruta;
                --p;
            }
            break;

        case Estado::host_archivo:
            if (c == fin || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (es_letra_unidad(buffer)) {
                    // La letra de unidad se queda en el buffer y la recoge el estado de ruta.
                    estado = Estado::ruta;
                } else if (buffer.empty()) {
                    url.host_.emplace();
                    estado = Estado::inicio_ruta;
                } else {
                    auto h = analizar_host(buffer, false);
                    if (!h) {
                        return fallo(std::move(h.error()));
                    }
                    if (*h == "localhost") {
                        h->clear();
                    }
                    url.host_ = std::move(*h);
                    buffer.clear();
                    estado = Estado::inicio_ruta;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case Estado::inicio_ruta:
            if (especial) {
                estado = Estado::ruta;
                if (c != '/' && c != '\\') {
                    --p;
                }
            } else if (c == '?') {
                url.consulta_.emplace();
                estado = Estado::consulta;
            } else if (c == '#') {
                url.fragmento_.emplace();
                estado = Estado::fragmento;
            } else if (c != fin) {
                estado = Estado::ruta;
                if (c != '/') {
                    --p;
                }
            }
            break;

        case Estado::ruta:
            if (c == fin || c == '/' || (especial && c == '\\') || c == '?' || c == '#') {
                const bool barra = c == '/' || (especial && c == '\\');
                if (es_doble_punto(buffer)) {
                    acortar_ruta(url);
                    if (!barra) {
                        url.ruta_.emplace_back();
                    }
                } else if (es_punto(buffer)) {
                    if (!barra) {
                        url.ruta_.emplace_back();
                    }
                } else {
                    if (url.esquema_ == "file" && url.ruta_.empty() && es_letra_unidad(buffer)) {
                        buffer[1] = ':';
                    }
                    url.ruta_.push_back(std::move(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    url.consulta_.emplace();
                    estado = Estado::consulta;
                } else if (c == '#') {
                    url.fragmento_.emplace();
                    estado = Estado::fragmento;
                }
            } else if (const auto t = tramo(p,
                                            [&](unsigned char b) {
                                                return sin_codificar(Conjunto::ruta, b) &&
                                                       b != '/' && b != '\\';
                                            });
                       !t.empty()) {
                buffer += t;
                p += static_cast<std::ptrdiff_t>(t.size()) - 1;
            } else {
                codificar(buffer, static_cast<char>(c), Conjunto::ruta);
            }
            break;

        case Estado::ruta_opaca:
            if (c == '?') {
                url.consulta_.emplace();
                estado = Estado::consulta;
            } else if (c == '#') {
                url.fragmento_.emplace();
                estado = Estado::fragmento;
            } else if (c == ' ') {
                // Un espacio final no puede quedar tal cual: se perdería al volver a analizar.
                const int sig = car(p + 1);
                url.ruta_opaca_texto_ += (sig == '?' || sig == '#') ? "%20" : " ";
            } else if (c != fin) {
                codificar(url.ruta_opaca_texto_, static_cast<char>(c), Conjunto::c0);
            }
            break;

        case Estado::consulta:
            if (c == '#') {
                url.fragmento_.emplace();
                estado = Estado::fragmento;
            } else if (c != fin) {
                const auto k = especial ? Conjunto::consulta_especial : Conjunto::consulta;
                const auto t = tramo(p, [&](unsigned char b) { return sin_codificar(k, b); });
                if (t.empty()) {
                    codificar(*url.consulta_, static_cast<char>(c), k);
                } else {
                    *url.consulta_ += t;
                    p += static_cast<std::ptrdiff_t>(t.size()) - 1;
                }
            }
            break;

        case Estado::fragmento:
            if (c != fin) {
                const auto t = tramo(
                    p, [&](unsigned char b) { return sin_codificar(Conjunto::fragmento, b); });
                if (t.empty()) {
                    codificar(*url.fragmento_, static_cast<char>(c), Conjunto::fragmento);
                } else {
                    *url.fragmento_ += t;
                    p += static_cast<std::ptrdiff_t>(t.size()) - 1;
                }
            }
            break;
        }
        if (p >= n) {
            break;
        }
    }
    return url;
}

Resultado<Url> Url::analizar(std::string_view entrada, const Url* base) {
    return AnalizadorUrl::analizar(entrada, base);
}

bool Url::esquema_especial() const {
    return es_especial(esquema_);
}

std::string Url::href() const {
    std::string r = esquema_;
    r += ':';
    if (host_) {
        r += "//";
        if (!usuario_.empty() || !clave_.empty()) {
            r += usuario_;
            if (!clave_.empty()) {
                r += ':';
                r += clave_;
            }
            r += '@';
        }
        r += *host_;
        if (puerto_) {
            r += ':';
            r += std::to_string(*puerto_);
        }
    } else if (!ruta_es_opaca_ && ruta_.size() > 1 && ruta_[0].empty()) {
        // Sin esto, "//" al principio de la ruta se leería como autoridad.
        r += "/.";
    }
    r += pathname();
    if (consulta_) {
        r += '?';
        r += *consulta_;
    }
    if (fragmento_) {
        r += '#';
        r += *fragmento_;
    }
    return r;
}

std::string Url::protocol() const {
    return esquema_ + ":";
}

std::string Url::host() const {
    if (!host_) {
        return {};
    }
    if (!puerto_) {
        return *host_;
    }
    return *host_ + ":" + std::to_string(*puerto_);
}

std::string Url::hostname() const {
    return host_.value_or(std::string{});
}

std::string Url::port() const {
    return puerto_ ? std::to_string(*puerto_) : std::string{};
}

std::string Url::pathname() const {
    if (ruta_es_opaca_) {
        return ruta_opaca_texto_;
    }
    std::string r;
    for (const auto& segmento : ruta_) {
        r += '/';
        r += segmento;
    }
    return r;
}

std::string Url::search() const {
    if (!consulta_ || consulta_->empty()) {
        return {};
    }
    return "?" + *consulta_;
}

std::string Url::hash() const {
    if (!fragmento_ || fragmento_->empty()) {
        return {};
    }
    return "#" + *fragmento_;
}

Origen Url::origen() const {
    Origen o;
    if (esquema_ == "blob") {
        auto interior = Url::analizar(pathname());
        if (interior && (interior->esquema_ == "http" || interior->esquema_ == "https")) {
            return interior->origen();
        }
        return o;
    }
    if (es_especial(esquema_) && esquema_ != "file") {
        o.opaco = false;
        o.esquema = esquema_;
        o.host = host_.value_or(std::string{});
        o.puerto = puerto_;
    }
    return o;
}

std::optional<std::uint16_t> puerto_por_defecto(std::string_view esquema) {
    if (esquema == "http" || esquema == "ws") {
        return 80;
    }
    if (esquema == "https" || esquema == "wss") {
        return 443;
    }
    if (esquema == "ftp") {
        return 21;
    }
    return std::nullopt;
}

std::string Origen::serializar() const {
    if (opaco) {
        return "null";
    }
    std::string r = esquema + "://" + host;
    if (puerto) {
        r += ':';
        r += std::to_string(*puerto);
    }
    return r;
}

bool Origen::mismo_que(const Origen& otro) const {
    return !opaco && !otro.opaco && esquema == otro.esquema && host == otro.host &&
           puerto == otro.puerto;
}

bool mismo_origen(const Url& a, const Url& b) {
    return a.origen().mismo_que(b.origen());
}

std::optional<std::string> dominio_a_ascii(std::string_view dominio, bool estricto) {
    auto r = dominio_a_ascii_interno(dominio, estricto);
    if (!r) {
        return std::nullopt;
    }
    return std::move(*r);
}

std::vector<std::pair<std::string, std::string>> analizar_formulario(std::string_view entrada) {
    std::vector<std::pair<std::string, std::string>> pares;
    const auto decodificar = [](std::string_view s) {
        std::string t(s);
        std::replace(t.begin(), t.end(), '+', ' ');
        return sanear_utf8(decodificar_por_ciento(t));
    };
    std::size_t inicio = 0;
    while (inicio <= entrada.size()) {
        const auto amp = entrada.find('&', inicio);
        const auto trozo =
            entrada.substr(inicio, amp == std::string_view::npos ? entrada.npos : amp - inicio);
        if (!trozo.empty()) {
            const auto igual = trozo.find('=');
            if (igual == std::string_view::npos) {
                pares.emplace_back(decodificar(trozo), std::string{});
            } else {
                pares.emplace_back(decodificar(trozo.substr(0, igual)),
                                   decodificar(trozo.substr(igual + 1)));
            }
        }
        if (amp == std::string_view::npos) {
            break;
        }
        inicio = amp + 1;
    }
    return pares;
}

} // namespace tinda
