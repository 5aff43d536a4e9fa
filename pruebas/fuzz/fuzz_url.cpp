/*
 * Runs arbitrary bytes through the URL parser, alone and against a base, then through the form
 * parser and domain conversion. Each parsed URL has its components read and its href parsed again;
 * a broken property stops the run with a trap.
 */
#include "nucleo/comun/url.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Being volatile, it keeps the component reads from being optimised away as unused.
volatile std::size_t sumidero = 0;

void revisar(const tinda::Url& url) {
    const std::string href = url.href();
    // Todo componente sale codificado: el href es ASCII.
    for (char c : href) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            __builtin_trap();
        }
    }
    std::size_t total = url.protocol().size() + url.username().size() + url.password().size() +
                        url.host().size() + url.hostname().size() + url.port().size() +
                        url.pathname().size() + url.search().size() + url.hash().size();
    const tinda::Origen origen = url.origen();
    total += origen.serializar().size();
    // An opaque origin must not match even itself, while any other must, so equal flags mean a
    // failure.
    if (origen.mismo_que(origen) == origen.opaco) {
        __builtin_trap();
    }
    // El estándar garantiza que analizar el href da el mismo href.
    const auto otra = tinda::Url::analizar(href);
    if (!otra || otra->href() != href) {
        __builtin_trap();
    }
    sumidero = sumidero + total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view entrada(reinterpret_cast<const char*>(datos), tam);
    static const tinda::Url base = *tinda::Url::analizar("http://example.org/foo/bar");

    if (const auto url = tinda::Url::analizar(entrada)) {
        revisar(*url);
    }
    if (const auto url = tinda::Url::analizar(entrada, &base)) {
        revisar(*url);
    }
    // One invalid byte can decode to the three-byte U+FFFD, hence the limit of 3 for a 1-byte
    // input.
    for (const auto& [nombre, valor] : tinda::analizar_formulario(entrada)) {
        if (nombre.size() > tam * 3 || valor.size() > tam * 3) {
            __builtin_trap();
        }
    }
    (void)tinda::dominio_a_ascii(entrada);
    (void)tinda::dominio_a_ascii(entrada, true);
    return 0;
}
