/*
 * Shared parts of the application layer: events are serialised to JSON text and handed to
 * emitir_texto, and argument text is cleaned of NUL bytes and invalid UTF-8.
 */
#include "nucleo/plataforma/aplicacion.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "nucleo/comun/texto.hpp"

namespace tinda::plataforma {

// The output is compact ASCII, and invalid UTF-8 in the payload is replaced instead of making dump
// throw.
Resultado<void> Aplicacion::emitir(std::string_view evento, const nlohmann::ordered_json& carga,
                                   std::optional<std::string_view> etiqueta) {
    return emitir_texto(evento,
                        carga.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace),
                        etiqueta);
}

Resultado<void>
Aplicacion::emitir_texto_y_esperar(std::string_view evento, std::string carga_json,
                                   std::optional<std::string_view> etiqueta,
                                   // Por valor: la versión de cada sistema lo guarda.
                                   // NOLINTNEXTLINE(performance-unnecessary-value-param)
                                   std::function<void()> al_entregar) {
    // This version runs the callback once emitir_texto succeeds; on failure the returned error is
    // the only signal.
    auto r = emitir_texto(evento, std::move(carga_json), etiqueta);
    if (r && al_entregar)
        al_entregar();
    return r;
}

std::string argumento_entregable(std::string texto) {
    // Lo habitual es ASCII: se mira primero así, que cuesta poco con cientos de KiB.
    const bool ascii = std::all_of(texto.begin(), texto.end(), [](char c) {
        // Subtracting 1 unsigned makes 0 wrap to a huge value, so one comparison accepts 1 to 0x7f
        // and rejects both NUL and 0x80 upwards.
        return static_cast<unsigned char>(c) - 1U < 0x7fU;
    });
    // NUL is valid UTF-8, hence the separate search.
    if (ascii || (texto.find('\0') == std::string::npos && es_utf8_valido(texto)))
        return texto;
    std::string r = sanear_utf8(texto);
    // Each NUL becomes the three bytes of U+FFFD, which contain no zero, so the search can resume
    // at the same position.
    for (auto i = r.find('\0'); i != std::string::npos; i = r.find('\0', i))
        r.replace(i, 1, "\xEF\xBF\xBD");
    return r;
}

} // namespace tinda::plataforma
