#pragma once

// Los idiomas que se dan al motor web: las etiquetas de navigator.languages y Accept-Language,
// y los diccionarios de la ortografía. Puras: el backend pone los preferidos del sistema y los
// diccionarios instalados.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/comun/etiquetas.hpp"

namespace tinda {

// "es", "en", "pt", "fr", "de".
std::string_view codigo_de_idioma(Idioma idioma);

// Un preferido del sistema ("pt_BR", "fr", "de-AT") como etiqueta BCP 47 ("pt-BR"); nada si no
// es idioma[_REGIÓN] con idioma de 2 o 3 letras y región de 2 letras o 3 cifras ("C", "POSIX").
std::optional<std::string> etiqueta_web(std::string_view preferido);

// navigator.languages: el idioma de la interfaz primero (con la región del primer preferido
// del mismo idioma, si lo hay), luego los preferidos válidos, sin repetir. Nunca vacía.
std::vector<std::string> idiomas_para_la_web(Idioma interfaz,
                                             const std::vector<std::string>& preferidos);

// Diccionarios de ortografía (nombres de enchant: "es_ES", "en_US"...) de entre los instalados:
// uno por idioma, en el orden de idiomas_para_la_web, a lo sumo max_diccionarios. Para cada
// idioma, el de su región si está, si no el general ("es"), si no el habitual del idioma
// (es_ES, en_US, pt_BR, fr_FR, de_DE...), si no el primero instalado de ese idioma. Un idioma
// sin diccionario se salta.
inline constexpr std::size_t max_diccionarios = 4;
std::vector<std::string> diccionarios_ortografia(Idioma interfaz,
                                                 const std::vector<std::string>& preferidos,
                                                 const std::vector<std::string>& instalados);

} // namespace tinda
