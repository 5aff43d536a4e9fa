/*
 * Looks up a path in the table of embedded resources and returns its contents, decompressed with
 * Brotli on each call.
 */
#include "nucleo/comun/contenido_local.hpp"

#include <brotli/decode.h>

#include "nucleo/comun/recursos_incrustados.hpp"

namespace tinda {

std::optional<RecursoLocal> recurso_local(std::string_view ruta) {
    if (ruta.empty() || ruta == "/")
        ruta = "/index.html";
    for (std::size_t i = 0; i < detalle::num_recursos_incrustados; ++i) {
        const auto& r = detalle::recursos_incrustados[i];
        if (ruta != r.ruta)
            continue;
        RecursoLocal salida{std::string(r.tam_original, '\0'), r.tipo_mime};
        std::size_t tam = r.tam_original;
        auto res = BrotliDecoderDecompress(r.tam_comprimido, r.comprimido, &tam,
                                           reinterpret_cast<uint8_t*>(salida.datos.data()));
        // tam goes in as the buffer's capacity and comes back as the bytes written; a shorter
        // result than the table declares counts as not found.
        if (res != BROTLI_DECODER_RESULT_SUCCESS || tam != r.tam_original)
            return std::nullopt;
        return salida;
    }
    return std::nullopt;
}

} // namespace tinda
