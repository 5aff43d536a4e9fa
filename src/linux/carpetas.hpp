#pragma once

// Carpetas de usuario según XDG. El entorno llega como función para poder probarlo sin
// tocar el del proceso.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

using LectorEntorno = std::function<std::optional<std::string>(const char*)>;

// El entorno real del proceso.
std::optional<std::string> entorno_del_proceso(const char* nombre);

// HOME del entorno; si falta o no es absoluta, la de la base de usuarios.
std::optional<std::filesystem::path> carpeta_personal(const LectorEntorno& entorno);

// Una carpeta base XDG: la variable si es una ruta absoluta; si no, HOME/<respaldo>.
std::optional<std::filesystem::path> carpeta_xdg(const LectorEntorno& entorno, const char* variable,
                                                 std::string_view respaldo);

// Carpeta de configuración de la aplicación: $XDG_CONFIG_HOME (o ~/.config)/<id>.
std::optional<std::filesystem::path> carpeta_configuracion(const LectorEntorno& entorno,
                                                           std::string_view id_paquete);

// Carpeta de registros: $XDG_STATE_HOME (o ~/.local/state)/<id>.
std::optional<std::filesystem::path> carpeta_registros(const LectorEntorno& entorno,
                                                       std::string_view id_paquete);

// Carpeta de datos de la aplicación: $XDG_DATA_HOME (o ~/.local/share)/<id>.
std::optional<std::filesystem::path> carpeta_datos(const LectorEntorno& entorno,
                                                   std::string_view id_paquete);

// Carpeta de caché de la aplicación: $XDG_CACHE_HOME (o ~/.cache)/<id>.
std::optional<std::filesystem::path> carpeta_cache(const LectorEntorno& entorno,
                                                   std::string_view id_paquete);

// Las carpetas de configuración (ajustes, ventanas), datos (cookies y almacenamiento de la web)
// y caché de la aplicación, solo del usuario (0700): las que faltan se crean así y a las que ya
// había se les quita el acceso de otros. Cada una, su ruta o por qué no se pudo (sin carpeta
// personal, es de otro usuario...).
struct CarpetasPrivadas {
    Resultado<std::filesystem::path> configuracion;
    Resultado<std::filesystem::path> datos;
    Resultado<std::filesystem::path> cache;
};
CarpetasPrivadas asegurar_carpetas_privadas(const LectorEntorno& entorno,
                                            std::string_view id_paquete);

// Dónde va el cerrojo de instancia única cuando no hay bus: $XDG_RUNTIME_DIR, que es solo del
// usuario; sin ella, $XDG_CACHE_HOME (o ~/.cache)/<id>/instancia, creada con modo 0700 y
// rechazada si es de otro o si otros tienen acceso (en una carpeta común, cualquiera podría
// tomar el cerrojo antes y no dejar arrancar el programa).
Resultado<std::filesystem::path> carpeta_cerrojo(const LectorEntorno& entorno,
                                                 std::string_view id_paquete);

} // namespace tinda
