#pragma once

// El menú del botón derecho sobre la página: qué elementos del motor se quedan. El backend dice
// de qué clase es cada uno; la regla es esta.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tinda::plataforma {

enum class ClaseContextual : std::uint8_t {
    Separador,
    Navegacion, // atrás, adelante, parar, recargar: la web lleva su historial; Ver recarga
    Marco,      // abrir el marco en otra ventana, como un navegador
    Inspector,  // herramientas de desarrollo
    Otro,       // edición, enlace, imagen, medios, ortografía, métodos de entrada...
};

// Los índices de los elementos que se quedan, en orden: fuera la navegación, los marcos y el
// inspector; sin separadores al principio, al final ni seguidos. Vacío: no se enseña menú.
std::vector<std::size_t> elementos_que_quedan(const std::vector<ClaseContextual>& clases);

} // namespace tinda::plataforma
