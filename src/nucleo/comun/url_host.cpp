// Hosts del estándar URL: IPv4 (números y serialización), IPv6, hosts opacos y el analizador
// de host que los reparte.

#include "nucleo/comun/url_interno.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tinda::url_interno {

namespace {

// Turns the host part of a URL into its normalised text or an error. A host in square brackets is
// read as IPv6 into eight 16-bit pieces and written back in compressed form, whether or not the
// caller asked for an opaque host. Other opaque hosts are only checked and encoded character by
// character. The rest are percent-decoded and converted to an ASCII domain first, and only that
// result is tested for IPv4, so the numeric check sees the mapped text. The helpers share no state
// beyond the piece array and index passed between the IPv6 functions.
const char* const error_ipv4 = "dirección IPv4 no válida";
const char* const error_ipv6 = "dirección IPv6 no válida";

// Número IPv4 (decimal, 0x hexadecimal o 0 octal); satura por encima de 2^32 para no
// desbordar con entradas largas, que igual acaban rechazadas.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
    // An empty part has no value, which is what rejects "1..2".
    if (s.empty()) {
        return std::nullopt;
    }
    unsigned base = 10;
    // A lone "0" stays decimal, while "0x" with nothing after it leaves no digits to read and
    // yields 0.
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
        // With v capped at 2^33, the next step stays below 2^38 and cannot wrap. The loop goes on
        // after capping so that a later invalid digit still fails.
        if (v > (std::uint64_t{1} << 33)) {
            v = std::uint64_t{1} << 33;
        }
    }
    return v;
}

// Looks only at the last label, after dropping one trailing dot, to decide whether the host has to
// be an IPv4 address.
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
    // The digit test is needed besides the parse: "09" is not valid octal, yet it must count as a
    // number so that the host is rejected instead of passing as a domain.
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
        // Checked before storing, so a fifth part never writes past the array.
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
    // The last part fills all the bytes the earlier ones leave: with three parts it must be below
    // 2^16, with one part below 2^32.
    if (numeros[cuantos - 1] >= (std::uint64_t{1} << (8 * (5 - cuantos)))) {
        return std::nullopt;
    }
    std::uint64_t ip = numeros[cuantos - 1];
    // "1.2.3" gives 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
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

// Returning fin past the end lets the parsers look ahead without checking bounds each time.
int car_en(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : fin;
}

// IPv4 al final de una IPv6 ("::ffff:1.2.3.4"), desde s[p]: llena dos piezas desde pieza.
bool leer_ipv4_en_ipv6(std::string_view s, std::size_t p, Ipv6& dir, std::size_t& pieza) {
    const auto car = [&](std::size_t i) { return car_en(s, i); };
    // The address needs two free pieces, so the index can be 6 at most.
    if (pieza > 6) {
        return false;
    }
    int vistos = 0;
    while (car(p) != fin) {
        // -1 means no digit read yet, which tells a first 0 from a leading zero: "0" is accepted
        // and "01" is not.
        int trozo = -1;
        if (vistos > 0) {
            if (car(p) == '.' && vistos < 4) {
                ++p;
            } else {
                return false;
            }
        }
        if (!es_digito(car(p))) {
            return false;
        }
        while (es_digito(car(p))) {
            const int d = car(p) - '0';
            if (trozo == -1) {
                trozo = d;
            } else if (trozo == 0) {
                return false;
            } else {
                trozo = trozo * 10 + d;
            }
            if (trozo > 255) {
                return false;
            }
            ++p;
        }
        // Two numbers share one piece, the first as high byte: 1.2 becomes 0x0102. This relies on
        // the piece starting at zero.
        dir[pieza] = static_cast<std::uint16_t>(dir[pieza] * 0x100 + trozo);
        ++vistos;
        if (vistos == 2 || vistos == 4) {
            ++pieza;
        }
    }
    return vistos == 4;
}

// Lleva las piezas escritas tras "::" al final de la dirección.
void expandir_compresion(Ipv6& dir, std::size_t comprimir, std::size_t pieza) {
    // For "1::2", comprimir is 2 and pieza is 3, so one swap moves the 2 from index 2 to index 7
    // and leaves zeros between.
    std::size_t cambios = pieza - comprimir;
    pieza = 7;
    while (pieza != 0 && cambios > 0) {
        std::swap(dir[pieza], dir[comprimir + cambios - 1]);
        --pieza;
        --cambios;
    }
}

std::optional<Ipv6> analizar_ipv6(std::string_view s) {
    Ipv6 dir{};
    std::size_t pieza = 0;
    std::optional<std::size_t> comprimir;
    std::size_t p = 0;
    const auto car = [&](std::size_t i) { return car_en(s, i); };
    if (car(p) == ':') {
        if (car(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        // The "::" uses up one piece that stays zero, so it always stands for at least one.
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
        // The digits just read as hexadecimal were really decimal, so the helper starts again at p
        // - largo. It consumes the rest of the text, hence the break.
        if (car(p) == '.') {
            if (largo == 0 || !leer_ipv4_en_ipv6(s, p - largo, dir, pieza)) {
                return std::nullopt;
            }
            break;
        }
        if (car(p) == ':') {
            ++p;
            // A single colon at the end is an error; in "1::" the next character is another colon,
            // handled on the next pass.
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
        expandir_compresion(dir, *comprimir, pieza);
    } else if (pieza != 8) {
        return std::nullopt;
    }
    return dir;
}

std::string serializar_ipv6(const Ipv6& dir) {
    // La racha de ceros más larga (de dos o más; la primera si empatan) se comprime.
    std::size_t comprimir = 8;
    // Starting at 1 with a strict comparison leaves a lone zero uncompressed and keeps the first
    // of equal runs.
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
            // After a written piece its colon is already there, so one more completes "::"; at the
            // start both are needed.
            r += i == 0 ? "::" : ":";
            i += mejor - 1;
            continue;
        }
        const unsigned v = dir[i];
        bool escrito = false;
        for (int d = 3; d >= 0; --d) {
            const unsigned nib = (v >> (4 * d)) & 0xF;
            // Skips leading zeros but always writes the last digit, so 0 prints as "0".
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

} // namespace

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
    // Decoding comes first, so "127%2E0%2E0%2E1" is recognised as an IPv4 address.
    auto ascii = dominio_a_ascii(decodificar_por_ciento(s), false);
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

} // namespace tinda::url_interno
