#pragma once

// Las preguntas que el programa contesta por sí mismo y en seguida: sin pantalla, sin bus y
// sin pasarlas a la copia que ya corra, que no las entendería.

#include <optional>
#include <string>

namespace tinda::aplicacion {

// "--version" o "--help" como primer argumento: el texto que escribir en la salida estándar.
// Sin valor, cualquier otra línea, que sigue el arranque de siempre.
std::optional<std::string> respuesta_sin_arrancar(int argc, const char* const* argv);

} // namespace tinda::aplicacion
