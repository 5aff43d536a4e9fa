/*
 * Parses semantic versions strictly and orders them by precedence. analizar_version takes the text
 * apart from the right: build part, prerelease, then the three numbers. comparar relies on what
 * parsing has ensured, above all that numeric identifiers have no leading zeros, so a Version
 * filled in by hand must respect that too.
 */
#include "nucleo/actualizador/version.hpp"

#include <charconv>

namespace tinda::actualizador {

namespace {

bool es_digito(char c) {
    return c >= '0' && c <= '9';
}
bool es_identificador(char c) {
    return es_digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool solo_digitos(std::string_view s) {
    for (char c : s)
        if (!es_digito(c))
            return false;
    return !s.empty();
}

// "0" is accepted and "01" is not. A number that does not fit in 64 bits, such as
// 18446744073709551616, makes from_chars report an error.
bool numero(std::string_view s, std::uint64_t& n) {
    if (!solo_digitos(s) || (s.size() > 1 && s[0] == '0'))
        return false;
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && fin == s.data() + s.size();
}

// Identificadores separados por ".", ninguno vacío; los numéricos sin ceros delante si se pide.
bool identificadores(std::string_view s, bool numericos_estrictos,
                     std::vector<std::string>* fuera) {
    // With a null fuera it just validates. On failure fuera may already hold earlier identifiers,
    // so the caller must discard it.
    if (s.empty())
        return false;
    for (;;) {
        const auto punto = s.find('.');
        const auto id = s.substr(0, punto);
        if (id.empty())
            return false;
        for (char c : id)
            if (!es_identificador(c))
                return false;
        // "01" fails here, while "0" and "0a" pass.
        if (numericos_estrictos && solo_digitos(id) && id.size() > 1 && id[0] == '0')
            return false;
        if (fuera)
            fuera->emplace_back(id);
        if (punto == std::string_view::npos)
            return true;
        s.remove_prefix(punto + 1);
    }
}

} // namespace

Resultado<Version> analizar_version(std::string_view texto) {
    const auto invalida = [&] { return fallo("versión no válida: " + std::string(texto)); };
    std::string_view s = texto;
    // "+" is cut first because the build part may contain "-": "1.0.0+a-b" has no prerelease. The
    // build part is validated and then dropped.
    if (const auto mas = s.find('+'); mas != std::string_view::npos) {
        if (!identificadores(s.substr(mas + 1), false, nullptr))
            return invalida();
        s = s.substr(0, mas);
    }
    Version v;
    if (const auto guion = s.find('-'); guion != std::string_view::npos) {
        if (!identificadores(s.substr(guion + 1), true, &v.previa))
            return invalida();
        s = s.substr(0, guion);
    }
    std::uint64_t* partes[] = {&v.mayor, &v.menor, &v.parche};
    for (int i = 0; i < 3; ++i) {
        const auto punto = s.find('.');
        if ((i < 2) == (punto == std::string_view::npos))
            return invalida();
        if (!numero(s.substr(0, punto), *partes[i]))
            return invalida();
        s = i < 2 ? s.substr(punto + 1) : std::string_view{};
    }
    return v;
}

int comparar(const Version& a, const Version& b) {
    const std::uint64_t pa[] = {a.mayor, a.menor, a.parche};
    const std::uint64_t pb[] = {b.mayor, b.menor, b.parche};
    for (int i = 0; i < 3; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    // Una versión previa va antes que la publicada.
    if (a.previa.empty() || b.previa.empty())
        return a.previa.empty() == b.previa.empty() ? 0 : (a.previa.empty() ? 1 : -1);
    // For "rc.2" and "rc.10" the first pair ties and the second decides: "2" has fewer digits, so
    // it goes first. Comparing text avoids overflow, as identifiers have no length limit.
    for (std::size_t i = 0; i < a.previa.size() && i < b.previa.size(); ++i) {
        const auto& x = a.previa[i];
        const auto& y = b.previa[i];
        const bool nx = solo_digitos(x);
        const bool ny = solo_digitos(y);
        if (nx && ny) {
            // Sin ceros delante: más cifras es mayor; con las mismas, el orden del texto.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (x != y)
                return x < y ? -1 : 1;
        } else if (nx != ny) {
            return nx ? -1 : 1; // los numéricos van antes
        } else if (x != y) {
            // Byte order, so uppercase goes before lowercase.
            return x < y ? -1 : 1;
        }
    }
    // When the shared identifiers tie, the longer list is greater: "alpha" goes before "alpha.1".
    if (a.previa.size() == b.previa.size())
        return 0;
    return a.previa.size() < b.previa.size() ? -1 : 1;
}

} // namespace tinda::actualizador
