#pragma once

// JSON que llega de fuera (archivos, servidores, otros programas): nunca lanza, y la
// anidación está acotada antes de construir nada, porque nlohmann copia, compara y vuelca
// de forma recursiva y un documento muy hondo desbordaría la pila de quien lo toque.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

inline constexpr std::size_t profundidad_json_maxima = 64;

// El documento, o por qué no se admite ("no es JSON válido", "anidado en exceso").
Resultado<nlohmann::json> analizar_json(std::string_view texto,
                                        std::size_t profundidad_maxima = profundidad_json_maxima);

} // namespace tinda
