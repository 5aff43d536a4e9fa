#include "nucleo/ajustes/ajustes.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_comun.hpp"

namespace {

bool iguales(const tinda::ajustes::Ajustes& a, const tinda::ajustes::Ajustes& b) {
    return a.vidrio == b.vidrio && a.intensidad == b.intensidad && a.ventana == b.ventana &&
           a.zoom == b.zoom;
}

} // namespace

// El archivo de ajustes: lo que se lee se escribe y se vuelve a leer igual, y escribir lo
// leído es estable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
    const auto leidos = tinda::ajustes::leer_ajustes(texto);
    if (!leidos) {
        EXIGIR(!leidos.error().empty());
        return 0;
    }
    const std::string escrito = tinda::ajustes::escribir_ajustes(*leidos);
    const auto releidos = tinda::ajustes::leer_ajustes(escrito);
    EXIGIR(releidos.has_value());
    EXIGIR(iguales(*leidos, *releidos));
    EXIGIR(tinda::ajustes::escribir_ajustes(*releidos) == escrito);
    return 0;
}
