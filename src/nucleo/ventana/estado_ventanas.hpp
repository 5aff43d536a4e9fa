#pragma once

// Posición, maximizado y pantalla completa de cada ventana entre ejecuciones (el tamaño no:
// ese lo guardan los ajustes). Un archivo pequeño propio en la carpeta de configuración.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda {

struct EstadoVentana {
    plataforma::Punto posicion; // física
    bool maximizada = false;
    bool pantalla_completa = false;
};

using EstadosVentanas = std::map<std::string, EstadoVentana>;

std::optional<std::filesystem::path> ruta_estado_ventanas(plataforma::Aplicacion& app);

// Un archivo dañado o ausente es un mapa vacío.
EstadosVentanas leer_estado_ventanas(const std::string& texto);
std::string escribir_estado_ventanas(const EstadosVentanas& estados);

// Pone la ventana donde estaba; nada si no hay estado guardado para su etiqueta.
void restaurar_estado_ventana(plataforma::Aplicacion& app, plataforma::Ventana& ventana);

// Guarda el estado de las ventanas que existen, conservando el de las que no.
void guardar_estado_ventanas(plataforma::Aplicacion& app);

} // namespace tinda
