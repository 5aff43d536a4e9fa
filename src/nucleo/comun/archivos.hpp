#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

// El contenido entero de un archivo normal; nada si no existe, no es un archivo normal o
// no se puede leer.
std::optional<std::string> leer_archivo(const std::filesystem::path& ruta);

// Sustituye el archivo entero a través de un temporal en la misma carpeta (escrito, volcado
// a disco y renombrado encima): un fallo a medias nunca lo deja dañado ni vacío. Crea las
// carpetas que falten. El error es el texto del sistema.
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& ruta, std::string_view texto);

// Una carpeta solo de este usuario (0700), creada con sus padres si falta. Una que ya existe
// (o a la que lleva un enlace) ha de ser de este usuario; si otros tienen acceso, se le quita
// (corregir) o se rechaza.
enum class AccesoAjeno { Corregir, Rechazar };
Resultado<void> asegurar_carpeta_privada(const std::filesystem::path& ruta, AccesoAjeno ajeno);

} // namespace tinda
