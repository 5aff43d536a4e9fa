#pragma once

#include <cstddef>

namespace tinda::detalle {

struct RecursoIncrustado {
    const char* ruta;
    const char* tipo_mime;
    const unsigned char* comprimido;
    std::size_t tam_comprimido;
    std::size_t tam_original;
};

// La tabla la genera la compilación (cmake/incrustar.cpp) a partir de arranque/.
extern const RecursoIncrustado recursos_incrustados[];
extern const std::size_t num_recursos_incrustados;

} // namespace tinda::detalle
