#pragma once

// El menú de la aplicación: su descripción en un idioma, su construcción (una vez, al
// arrancar) y el manejador de sus elementos, con la escalera de zoom de la página.

#include <array>
#include <string_view>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/descripcion_menu.hpp"

namespace tinda::menu {

inline constexpr std::array<double, 11> NIVELES_ZOOM = {0.5, 0.67, 0.75, 0.8,  0.9, 1.0,
                                                        1.1, 1.25, 1.5,  1.75, 2.0};

// Pura: los siete menús en ese idioma.
plataforma::BarraMenu describir_menu(Idioma idioma);

// Pura: el nivel más cercano a actual (a igual distancia, el menor) movido paso niveles,
// sin salir de la escalera.
double paso_de_zoom(int paso, double actual);

// Describe, realiza e instala el menú y registra al_elegir_menu como su manejador. Un atajo
// que el sistema rechaza solo avisa (el elemento queda sin atajo); lo demás es error.
Resultado<void> construir_menu(plataforma::Aplicacion& app, Idioma idioma);

// ¿Es id una de las acciones "tinda:" que describe el menú?
bool es_accion_de_pagina(std::string_view id);

// Un elemento elegido, en el hilo principal. Ignora lo que no lleva "tinda:" ni "app:"; de las
// "tinda:", solo las del menú llegan a la página.
void al_elegir_menu(plataforma::Aplicacion& app, std::string_view id);

} // namespace tinda::menu
