#pragma once

// El paquete de Linux: un .tar.gz con una sola carpeta de primer nivel, que es la carpeta de
// la aplicación instalada (ejecutable "tinda", lanzador, icono y el archivo "tipo_paquete").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"

namespace tinda::actualizador {

// El archivo que marca una instalación empaquetada; dice el tipo de paquete ("tar").
inline constexpr const char* archivo_tipo_paquete = "tipo_paquete";
// Dice "tar" o "deb": uno mayor está dañado.
inline constexpr std::uint64_t tamano_maximo_tipo_paquete = 4096;

// Nombre oculto de un archivo de trabajo junto a la instalación: ".<carpeta><sufijo>".
std::string nombre_de_trabajo(const std::filesystem::path& instalacion, std::string_view sufijo);

// Borra los archivos de trabajo de un intento anterior interrumpido (".<carpeta><prefijo>*").
void borrar_restos(const std::filesystem::path& instalacion, std::string_view prefijo);

// El tipo de paquete de la carpeta, o nada si no es una instalación empaquetada. Un marcador
// dañado (no es un archivo normal, es un enlace o pasa del tope) tampoco cuenta, con un aviso.
std::optional<std::string> tipo_de_paquete(const std::filesystem::path& carpeta);

// Desempaqueta el contenido de la carpeta de primer nivel en destino (que debe existir y
// estar vacía). Rechaza rutas absolutas, "..", entradas fuera de esa carpeta, enlaces que
// salen de ella, dispositivos y tuberías. Lo escrito se vuelca a disco.
Resultado<void> desempaquetar(const std::filesystem::path& tarball,
                              const std::filesystem::path& destino);

// Desempaqueta junto a la carpeta instalada, comprueba lo desempaquetado, intercambia las dos
// carpetas de una vez y borra la vieja. Con cualquier error la instalación queda como estaba.
Resultado<void> instalar_paquete(const std::filesystem::path& tarball,
                                 const std::filesystem::path& instalacion);

} // namespace tinda::actualizador
