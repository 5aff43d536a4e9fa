#pragma once

// Los idiomas preferidos según las variables de locale del entorno.

#include <string>
#include <vector>

#include "linux/carpetas.hpp"
#include "nucleo/comun/etiquetas.hpp"

namespace tinda {

// Idiomas preferidos del entorno, sin ".codeset" ni "@modificador": las entradas de LANGUAGE,
// luego LC_ALL, LC_MESSAGES y LANG; se saltan los vacíos, "C" y "POSIX".
std::vector<std::string> idiomas_preferidos(const LectorEntorno& entorno);

// El primero de idiomas_preferidos con idioma_de_codigo; es si no hay ninguno.
Idioma idioma_del_sistema(const LectorEntorno& entorno);

} // namespace tinda
