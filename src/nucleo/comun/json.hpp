#pragma once

// JSON que llega de fuera (archivos, servidores, otros programas): nunca lanza, y la
// anidación está acotada antes de construir nada, porque nlohmann copia, compara y vuelca
// de forma recursiva y un documento muy hondo desbordaría la pila de quien lo toque.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

inline constexpr std::size_t profundidad_json_maxima = 64;

// El documento, o por qué no se admite ("no es JSON válido", "anidado en exceso").
Resultado<nlohmann::json> analizar_json(std::string_view texto,
                                        std::size_t profundidad_maxima = profundidad_json_maxima);

// Para los mensajes: "una cadena", "el número 70.5", "null"...
std::string describir_json(const nlohmann::json& valor);

// Un miembro del primer nivel, ya completo; un fallo deja de leer y su texto es el mensaje.
using MiembroJson =
    std::function<Resultado<void>(const std::string& clave, const nlohmann::json& valor)>;

// Lectura estricta de un objeto, miembro a miembro y en orden, para formatos que piden más
// que analizar_json: un árbol solo guarda la última de dos claves iguales, y aquí una clave
// del primer nivel repetida es un fallo. Un solo objeto, sin BOM ni texto detrás. Todo fallo,
// del texto o de `miembro`, acaba en " (línea L, columna C)", salvo el de un texto vacío.
Resultado<void> leer_objeto_json(std::string_view texto, const MiembroJson& miembro,
                                 std::size_t profundidad_maxima = profundidad_json_maxima);

} // namespace tinda
