#pragma once

#include <filesystem>
#include <optional>

// Lo que el núcleo pide al sistema y no es POSIX: cada sistema lo da a su manera
// (sistema_linux.cpp aquí; en macOS, renamex_np y _NSGetExecutablePath).
namespace tinda {

// Renombra sin reemplazar nunca un archivo que ya esté en el destino: el error de un destino
// ocupado es EEXIST. Donde el sistema de archivos no sabe hacerlo de una vez, link+unlink.
// Devuelve 0 o el errno.
int renombrar_sin_reemplazar(const std::filesystem::path& origen,
                             const std::filesystem::path& destino);

// Intercambia dos rutas de una vez (las dos han de existir). Devuelve 0 o el errno.
int intercambiar_rutas(const std::filesystem::path& a, const std::filesystem::path& b);

// El ejecutable de este proceso, con los enlaces resueltos.
std::optional<std::filesystem::path> ruta_del_programa();

} // namespace tinda
