#pragma once

// Qué se hace con un permiso que pide la página: preguntar, permitir o denegar. Tabla pura:
// el origen web compilado, los hechos de la petición y la respuesta recordada.

#include <string>
#include <string_view>

#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/permisos.hpp"

namespace tinda::permisos {

enum class Decision { Preguntar, Permitir, Denegar };

// Por qué: lo que se registra al denegar (una vez por motivo y tipo).
enum class Motivo { Ninguno, TipoNoOfrecido, MarcoAjeno, OrigenAjeno, Recordado, SinPortal };

struct Veredicto {
    Decision decision = Decision::Denegar;
    Motivo motivo = Motivo::Ninguno;
    bool operator==(const Veredicto&) const = default;
};

// Lo recordado para ese origen y tipo ("siempre"); la pantalla nunca se recuerda.
enum class Recordado { Nada, Permitir, Denegar };

// Solo la captura (micrófono, cámara, los dos, pantalla) del documento principal del origen
// web; lo demás, denegado. Con el marco Desconocido (el motor no lo dice) decide el origen del
// documento principal: los marcos de otro origen ya los para el motor por la política de
// permisos (allow= del iframe), que pone el documento principal.
Veredicto decidir_permiso(const Url& origen_web, const plataforma::PeticionPermiso& peticion,
                          Recordado recordado);

// Nombre del tipo para el registro y para el archivo ("microfono", "pantalla"...).
std::string_view nombre_tipo(plataforma::TipoPermiso tipo);
std::string_view nombre_motivo(Motivo motivo);

} // namespace tinda::permisos
