/*
 * Builds a random list of downloads plus an optional new entry, then serialises it twice: through
 * an nlohmann tree and through carga_descargas. The two strings must match exactly, so a change to
 * key order, escaping or number format on one side needs the same change on the other.
 */
#include "nucleo/descargas/gestor.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "fuzz_comun.hpp"

namespace des = tinda::descargas;

namespace {

std::optional<std::string> texto_opcional(FuzzedDataProvider& f) {
    if (!f.ConsumeBool())
        return std::nullopt;
    return f.ConsumeRandomLengthString(64);
}

} // namespace

// La carga de "tinda:descargas" escrita a mano es, byte a byte, la que escribe nlohmann para
// el mismo árbol (ASCII, con sustitutos para el UTF-8 roto).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    FuzzedDataProvider f(datos, tam);
    // Zero is included so that the empty list is exercised too.
    std::vector<des::DescargaVista> lista(f.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (auto& d : lista) {
        d.id = f.ConsumeRandomLengthString(16);
        d.archivo = f.ConsumeRandomLengthString(64);
        d.nombre = f.ConsumeRandomLengthString(64);
        d.miniatura = texto_opcional(f);
        if (f.ConsumeBool())
            d.total = f.ConsumeIntegral<std::uint64_t>();
        d.recibidos = f.ConsumeIntegral<std::uint64_t>();
        // The cast does not check its value, so the range 0 to 4 is what limits the states
        // produced.
        d.estado = static_cast<des::EstadoDescarga>(f.ConsumeIntegralInRange<int>(0, 4));
        if (f.ConsumeBool())
            d.motivo = static_cast<des::MotivoFallo>(f.ConsumeIntegralInRange<int>(0, 6));
    }
    const auto nueva = texto_opcional(f);

    // ordered_json keeps insertion order, so lista must be added before nueva.
    nlohmann::ordered_json arbol = nlohmann::ordered_json::object();
    arbol["lista"] = nlohmann::ordered_json::array();
    for (const auto& d : lista)
        arbol["lista"].push_back(des::a_json(d));
    arbol["nueva"] = nueva ? nlohmann::ordered_json(*nueva) : nlohmann::ordered_json(nullptr);
    const std::string esperada =
        arbol.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    const std::string escrita = des::carga_descargas(lista, nueva);
    // Both strings are printed first because EXIGIR reports only the condition's text before
    // aborting.
    if (escrita != esperada)
        std::fprintf(stderr, "carga:   %s\nnlohmann: %s\n", escrita.c_str(), esperada.c_str());
    EXIGIR(escrita == esperada);
    return 0;
}
