#pragma once

// Los enlaces tinda:// en la aplicación que corre: el de arranque, los que llegan después
// (en Linux, con un segundo lanzamiento) y la petición de navegar a una ruta.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::ventana {

// Lo más que se atiende de un lanzamiento (el propio o el que entrega otro por el bus): un
// enlace tinda:// ocupa unos cientos de bytes, y analizar megas ocupa segundos el hilo principal.
inline constexpr std::size_t max_argumentos_lanzamiento = 32;
inline constexpr std::size_t max_bytes_lanzamiento = std::size_t{64} * 1024;

// ¿Caben los argumentos de un lanzamiento en esos límites? Si no, lo registra.
bool lanzamiento_admisible(const std::vector<std::string>& argumentos);

// Los argumentos que son enlaces tinda://, en orden; ninguno si no son admisibles.
std::vector<std::string> enlaces_entre(const std::vector<std::string>& argumentos);

// La ruta del primer enlace con el que se lanzó el programa; avisa si no se pudo leer.
std::optional<std::string> ruta_de_arranque(plataforma::Aplicacion& app);

bool en_pagina_de_arranque(plataforma::Aplicacion& app);

// Trae la ventana principal y le manda "tinda:navegar".
void pedir_navegar(plataforma::Aplicacion& app, const std::string& ruta);

void al_recibir_enlaces(plataforma::Aplicacion& app, const std::vector<std::string>& enlaces);

// El lote tal como lo entrega la facilidad de enlaces: un arreglo JSON de textos. Otra cosa
// se ignora sin más.
void al_recibir_lote_de_enlaces(plataforma::Aplicacion& app, const std::string& lote_json);

// Otro lanzamiento del programa: trae la ventana; sus enlaces van como los que llegan después.
void al_segunda_instancia(plataforma::Aplicacion& app, const std::vector<std::string>& argumentos,
                          const std::string& carpeta);

} // namespace tinda::ventana
