#pragma once

// Las carpetas de usuario de xdg-user-dirs (user-dirs.dirs): por ahora, la de descargas.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "linux/carpetas.hpp"
#include "nucleo/comun/resultado.hpp"

namespace tinda {

// XDG_DOWNLOAD_DIR del texto de user-dirs.dirs ("$HOME/..." o absoluta); nada si no está o
// no vale. La última línea que lo define manda, como en xdg-user-dirs.
std::optional<std::filesystem::path> leer_user_dirs(std::string_view texto,
                                                    const std::filesystem::path& personal);

// user-dirs.dirs tiene unas pocas líneas; uno mayor está dañado.
inline constexpr std::uint64_t tamano_maximo_user_dirs = 64 << 10;

// La carpeta de user-dirs.dirs o, si no la hay, HOME/Downloads. Solo falla sin carpeta
// personal. No la crea ni comprueba que exista, pero una ruta que lleva a otra cosa que una
// carpeta, o un user-dirs.dirs dañado (no es un archivo normal o pasa del tope), dan
// HOME/Downloads con un aviso.
Resultado<std::filesystem::path> carpeta_descargas_xdg(const LectorEntorno& entorno);

} // namespace tinda
