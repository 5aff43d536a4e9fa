/*
 * Turns a parsed Url back into text, derives its origin for same-origin checks, and supplies the
 * percent-encoding tables, percent-decoding and form parsing. The getters assemble their results
 * from stored parts that already hold encoded text, so they add separators and encode nothing.
 * Absent and empty are different for the host, query and fragment: href keeps the difference,
 * while hostname, search and hash fold both into an empty string. Comparing origins depends on a
 * default port being stored as no port, which the analyser does when it reads one.
 */
#include "nucleo/comun/url.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "nucleo/comun/texto.hpp"
#include "nucleo/comun/url_interno.hpp"

namespace tinda {

namespace url_interno {

namespace {

// True means the byte must be percent-encoded. The larger sets call the smaller ones, so a
// character added to consulta also reaches consulta_especial, ruta, usuario and componente;
// fragmento stands alone.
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

} // namespace

// Computed at compile time from pertenece; the row is the numeric value of Conjunto and the column
// is the byte.
constexpr std::array<std::array<bool, 256>, num_conjuntos> tablas_codificacion = [] {
    std::array<std::array<bool, 256>, num_conjuntos> t{};
    for (std::size_t k = 0; k < num_conjuntos; ++k) {
        for (std::size_t c = 0; c < 256; ++c) {
            t[k][c] = pertenece(static_cast<Conjunto>(k), static_cast<unsigned char>(c));
        }
    }
    return t;
}();

std::string decodificar_por_ciento(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An incomplete or non-hex sequence such as "%4" or "%zz" stays as it is. Decoded bytes
        // are not scanned again, so "%2541" gives "%41".
        if (s[i] == '%' && i + 2 < s.size() && es_hex(s[i + 1]) && es_hex(s[i + 2])) {
            r += static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

bool es_especial(std::string_view esquema) {
    return esquema == "http" || esquema == "https" || esquema == "ws" || esquema == "wss" ||
           esquema == "ftp" || esquema == "file";
}

} // namespace url_interno

using url_interno::decodificar_por_ciento;
using url_interno::es_especial;

bool Url::esquema_especial() const {
    return es_especial(esquema_);
}

std::string Url::href() const {
    std::string r = esquema_;
    r += ':';
    if (host_) {
        r += "//";
        // A password without a user still needs the "@": clave_ "x" alone gives ":x@".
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
    // The slash goes before each segment, so {"a", ""} gives "/a/", {""} gives "/" and an empty
    // list gives an empty string.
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
        // A blob URL takes the origin of the URL held in its path. The inner one must be http or
        // https, which also stops the recursion after one level.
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

// Two file URLs give false even when they are identical, since their origins are opaque.
bool mismo_origen(const Url& a, const Url& b) {
    return a.origen().mismo_que(b.origen());
}

std::optional<std::string> dominio_a_ascii(std::string_view dominio, bool estricto) {
    // The qualifier matters: without it this function would call itself. The error text is
    // dropped.
    auto r = url_interno::dominio_a_ascii(dominio, estricto);
    if (!r) {
        return std::nullopt;
    }
    return std::move(*r);
}

std::vector<std::pair<std::string, std::string>> analizar_formulario(std::string_view entrada) {
    std::vector<std::pair<std::string, std::string>> pares;
    const auto decodificar = [](std::string_view s) {
        std::string t(s);
        // Plus signs become spaces before decoding so that "%2B" remains a plus, and the repair
        // comes last because decoding can produce bad UTF-8.
        std::replace(t.begin(), t.end(), '+', ' ');
        return sanear_utf8(decodificar_por_ciento(t));
    };
    std::size_t inicio = 0;
    // With a trailing "&", inicio equals the size; the piece is then empty and skipped, and the
    // loop ends.
    while (inicio <= entrada.size()) {
        const auto amp = entrada.find('&', inicio);
        const auto trozo =
            entrada.substr(inicio, amp == std::string_view::npos ? entrada.npos : amp - inicio);
        if (!trozo.empty()) {
            // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c".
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
