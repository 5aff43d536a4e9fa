/*
 * Parses arbitrary text as an update manifest and checks what was accepted. The version text must
 * parse again to a value equal to the stored one, and package selection must give either a
 * complete package or a non-empty error. Finally, variable substitution runs on the manifest's own
 * URL, if it has one.
 */
#include "nucleo/actualizador/manifiesto.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_comun.hpp"

namespace act = tinda::actualizador;

// El manifiesto de actualizaciones: nunca lanza; lo aceptado trae una versión que se vuelve a
// analizar igual, y el paquete elegido tiene dirección y firma.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
    const auto m = act::analizar_manifiesto(texto);
    if (!m) {
        EXIGIR(!m.error().empty());
        return 0;
    }
    const auto version = act::analizar_version(m->version);
    EXIGIR(version.has_value());
    EXIGIR(act::comparar(*version, m->analizada) == 0);
    EXIGIR(m->plataformas.is_null() || m->plataformas.is_object());

    // Selection runs once without a package type and once with deb, since the type feeds into the
    // platform keys.
    for (const auto& tipo : {std::optional<std::string>{}, std::optional<std::string>{"deb"}}) {
        const auto claves = act::claves_plataforma("linux", "x86_64", tipo);
        EXIGIR(!claves.empty());
        const auto p = act::elegir_paquete(*m, claves);
        if (p) {
            EXIGIR(p->version == m->version);
            EXIGIR(!p->url.empty() && !p->firma.empty());
        } else {
            EXIGIR(!p.error().empty());
        }
    }
    if (m->url) {
        const act::VariablesEndpoint v{m->version, "linux", "x86_64", "deb"};
        const std::string e = act::sustituir_variables(*m->url, v);
        // Without an opening {{ there is nothing to substitute, so the text must come back
        // unchanged.
        if (m->url->find("{{") == std::string::npos)
            EXIGIR(e == *m->url);
    }
    return 0;
}
