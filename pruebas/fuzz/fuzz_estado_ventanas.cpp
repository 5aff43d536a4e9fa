#include "nucleo/ventana/estado_ventanas.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_comun.hpp"

// El archivo de estado de las ventanas: nunca lanza; lo leído sale con posiciones finitas, se
// escribe y se vuelve a leer igual. Un archivo dañado es un error, nunca una excepción.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string texto(reinterpret_cast<const char*>(datos), tam);
    const auto leidos = tinda::ventana::leer_estado_ventanas(texto);
    if (!leidos)
        return 0;
    for (const auto& [etiqueta, e] : *leidos) {
        EXIGIR(!e.posicion || (std::isfinite(e.posicion->x) && std::isfinite(e.posicion->y)));
    }
    const std::string escrito = tinda::ventana::escribir_estado_ventanas(*leidos);
    const auto releidos = tinda::ventana::leer_estado_ventanas(escrito);
    EXIGIR(releidos.has_value());
    EXIGIR(releidos->size() == leidos->size());
    for (const auto& [etiqueta, e] : *leidos) {
        const auto it = releidos->find(etiqueta);
        EXIGIR(it != releidos->end());
        EXIGIR(it->second.posicion == e.posicion);
        EXIGIR(it->second.maximizada == e.maximizada);
        EXIGIR(it->second.pantalla_completa == e.pantalla_completa);
    }
    EXIGIR(tinda::ventana::escribir_estado_ventanas(*releidos) == escrito);
    return 0;
}
