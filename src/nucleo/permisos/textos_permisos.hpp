#pragma once

// Los textos de los permisos en los cinco idiomas de la interfaz: la pregunta, la señal de
// captura y el elemento de menú que olvida lo recordado.

#include <string>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/plataforma/permisos.hpp"

namespace tinda::permisos {

// La pregunta por un tipo de captura, nombrando el origen que pide.
plataforma::PreguntaPermiso pregunta_permiso(Idioma idioma, plataforma::TipoPermiso tipo,
                                             const std::string& origen);

// "En uso: micrófono, cámara"; vacío si no se captura nada.
std::string senal_captura(Idioma idioma, bool microfono, bool camara, bool pantalla);

std::string texto_olvidar_permisos(Idioma idioma);

} // namespace tinda::permisos
