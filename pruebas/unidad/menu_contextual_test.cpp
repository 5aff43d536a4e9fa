#include <vector>

#include <gtest/gtest.h>

#include "nucleo/plataforma/menu_contextual.hpp"

namespace tinda::plataforma {
namespace {

// Fuera lo que hace de navegador (atrás, recargar, abrir el marco, inspeccionar); lo demás
// queda en su orden, con un separador solo entre dos elementos que quedan.
TEST(MenuContextual, QueQueda) {
    using C = ClaseContextual;
    constexpr auto S = C::Separador;
    constexpr auto N = C::Navegacion;
    constexpr auto O = C::Otro;
    struct Caso {
        std::vector<C> clases;
        std::vector<std::size_t> quedan;
    };
    const Caso casos[] = {
        // Fondo de la página: atrás, adelante, recargar; con extras, inspeccionar.
        {{N, N, N}, {}},
        {{N, N, N, S, C::Inspector}, {}},
        // Palabra mal escrita: sugerencias, ignorar, aprender, y la edición.
        {{O, O, S, O, O, S, O, O, O}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        // Enlace dentro de un marco, con la navegación al final: queda el separador más cercano.
        {{O, O, S, C::Marco, S, O, S, N, N, N, S, C::Inspector}, {0, 1, 4, 5}},
        {{S, O, S, S, N, S, O, S}, {1, 5, 6}},
        {{}, {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(elementos_que_quedan(c.clases), c.quedan) << testing::PrintToString(c.quedan);
}

} // namespace
} // namespace tinda::plataforma
