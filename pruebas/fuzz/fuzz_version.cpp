/*
 * Splits the fuzz input at newlines into at most three pieces and checks version parsing and
 * comparison against each other. An accepted piece is written back with escribir, parsed again and
 * compared field by field, then kept in versiones. The kept versions are finally tested as an
 * order, in pairs and triples. A rejected piece must carry a non-empty error.
 */
#include "nucleo/actualizador/version.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_comun.hpp"

namespace act = tinda::actualizador;

namespace {

// Builds the text that the round trip relies on, without any "+" part: 1.2.3 with previa {"rc",
// "1"} gives "1.2.3-rc.1".
std::string escribir(const act::Version& v) {
    std::string s =
        std::to_string(v.mayor) + "." + std::to_string(v.menor) + "." + std::to_string(v.parche);
    for (std::size_t i = 0; i < v.previa.size(); ++i)
        s += (i == 0 ? "-" : ".") + v.previa[i];
    return s;
}

int signo(int x) {
    return (x > 0) - (x < 0);
}

} // namespace

// Versiones: lo aceptado se escribe y se vuelve a leer igual, la compilación no cuenta, y el
// orden es un orden (reflexivo, antisimétrico, transitivo) entre tres trozos de la entrada.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
    std::optional<act::Version> versiones[3];
    std::size_t inicio = 0;
    // The <= lets an empty last piece through: "1.0.0\n" yields "1.0.0" and then "", because
    // inicio equals the size after the newline.
    for (int k = 0; k < 3 && inicio <= texto.size(); ++k) {
        auto fin = texto.find('\n', inicio);
        if (fin == std::string_view::npos)
            fin = texto.size();
        const auto trozo = texto.substr(inicio, fin - inicio);
        inicio = fin + 1;
        const auto v = act::analizar_version(trozo);
        if (!v) {
            EXIGIR(!v.error().empty());
            continue;
        }
        versiones[k] = *v;
        EXIGIR(act::comparar(*v, *v) == 0);
        const std::string escrita = escribir(*v);
        const auto otra = act::analizar_version(escrita);
        EXIGIR(otra.has_value());
        EXIGIR(act::comparar(*v, *otra) == 0);
        EXIGIR(otra->mayor == v->mayor && otra->menor == v->menor && otra->parche == v->parche);
        EXIGIR(otra->previa == v->previa);
        // El texto aceptado es el escrito más, si acaso, "+compilación".
        EXIGIR(trozo.substr(0, escrita.size()) == escrita);
        // The prefix check above ensures trozo is at least as long as escrita, so when the sizes
        // differ this index is in range.
        EXIGIR(trozo.size() == escrita.size() || trozo[escrita.size()] == '+');
    }
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            if (!versiones[a] || !versiones[b])
                continue;
            const int ab = signo(act::comparar(*versiones[a], *versiones[b]));
            EXIGIR(ab == -signo(act::comparar(*versiones[b], *versiones[a])));
            for (int c = 0; c < 3; ++c) {
                if (!versiones[c])
                    continue;
                const int bc = signo(act::comparar(*versiones[b], *versiones[c]));
                // Equal neighbours count too, so a tie in the chain must also carry over to a and
                // c.
                if (ab <= 0 && bc <= 0)
                    EXIGIR(act::comparar(*versiones[a], *versiones[c]) <= 0);
            }
        }
    }
    return 0;
}
