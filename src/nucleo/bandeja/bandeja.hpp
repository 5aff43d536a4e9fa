#pragma once

// El icono de la bandeja y su menú: abrir la ventana, abrir al iniciar sesión, el estado de
// la actualización (que el actualizador convierte en la oferta de reinicio) y salir.

#include <string_view>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda {

inline constexpr std::string_view id_bandeja = "tinda";
inline constexpr std::string_view bandeja_abrir = "abrir";
inline constexpr std::string_view bandeja_al_iniciar = "al_iniciar";
inline constexpr std::string_view bandeja_actualizar = "actualizar";
inline constexpr std::string_view bandeja_salir = "salir";

// Las seis entradas del menú en el idioma, con el estado de "al_iniciar" dado.
std::vector<plataforma::EntradaMenu> entradas_bandeja(Idioma idioma, bool al_iniciar_marcado);

// Crea la bandeja (una vez, al arrancar) y registra el elemento "actualizar" como estado
// compartido. Un error hace fallar el arranque.
Resultado<void> construir_bandeja(plataforma::Aplicacion& app, Idioma idioma);

// El manejador del menú, en el hilo principal; al_iniciar es su propia asa del elemento
// marcable (nada: no hay marca que poner).
void al_elegir_bandeja(plataforma::Aplicacion& app, std::string_view id,
                       plataforma::ElementoMenu* al_iniciar);

} // namespace tinda
