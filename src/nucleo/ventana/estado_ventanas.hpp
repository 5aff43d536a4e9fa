#pragma once

// Posición, maximizado y pantalla completa de cada ventana entre ejecuciones (el tamaño no:
// ese lo guardan los ajustes). Un archivo pequeño propio en la carpeta de configuración.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::ventana {

struct EstadoVentana {
    std::optional<plataforma::Punto> posicion; // física
    bool maximizada = false;
    bool pantalla_completa = false;
};

using EstadosVentanas = std::map<std::string, EstadoVentana>;

std::optional<std::filesystem::path> ruta_estado_ventanas(plataforma::Aplicacion& app);

// Dos ventanas ocupan unos cientos de bytes; uno mayor está dañado y no se carga en memoria.
inline constexpr std::uint64_t tamano_maximo_estado_ventanas = 64 << 10;

// Cada clave es opcional y de su tipo; las desconocidas se ignoran. Un archivo dañado es un
// error (nunca una excepción) y quien lo lee usa el estado por defecto.
Resultado<EstadosVentanas> leer_estado_ventanas(std::string_view texto);
std::string escribir_estado_ventanas(const EstadosVentanas& estados);

// Pone la ventana donde estaba; nada si no hay estado guardado para su etiqueta.
void restaurar_estado_ventana(plataforma::Aplicacion& app, plataforma::Ventana& ventana);

// Guarda el estado de las ventanas que existen, conservando el de las que no.
void guardar_estado_ventanas(plataforma::Aplicacion& app);

// Guarda el tamaño lógico de "principal" en los ajustes (salvo maximizada o a pantalla
// completa).
void guardar_tamano_ventana(plataforma::Aplicacion& app);

} // namespace tinda::ventana
