#pragma once

// Los idiomas preferidos según las variables de locale del entorno.

#include <filesystem>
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

// Los diccionarios de hunspell que ve enchant (el corrector de WebKit): los nombres ("es_ES",
// "en_US", "de") de cada .dic con su .aff en la carpeta del usuario
// ($XDG_CONFIG_HOME/enchant/hunspell) y en las del sistema; ordenados y sin repetir. Una
// carpeta que no existe no cuenta.
std::vector<std::string> diccionarios_instalados(
    const LectorEntorno& entorno,
    const std::vector<std::filesystem::path>& del_sistema = {"/usr/share/hunspell"});

} // namespace tinda
