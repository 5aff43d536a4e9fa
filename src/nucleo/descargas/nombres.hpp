#pragma once

// Dónde van las descargas y con qué nombre: la carpeta XDG de descargas, el nombre seguro,
// el destino libre (sin pisar nada en disco ni lo reservado por otra descarga en curso) y el
// nombre del parcial.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "nucleo/comun/carpetas.hpp"
#include "nucleo/comun/resultado.hpp"

namespace tinda::descargas {

using Reservas = std::set<std::filesystem::path>;

inline constexpr std::string_view sufijo_parcial = ".tindadescarga";

// XDG_DOWNLOAD_DIR del texto de user-dirs.dirs ("$HOME/..." o absoluta); nada si no está o
// no vale. La última línea que lo define manda, como en xdg-user-dirs.
std::optional<std::filesystem::path> leer_user_dirs(std::string_view texto,
                                                    const std::filesystem::path& personal);

// La carpeta de user-dirs.dirs o, si no la hay, HOME/Downloads. Solo falla sin carpeta
// personal. No la crea ni comprueba que exista.
Resultado<std::filesystem::path> carpeta_descargas_xdg(const LectorEntorno& entorno);

// Nunca vacío: sin carpetas, sin controles, sin espacios en los extremos ni puntos delante.
std::string nombre_seguro(std::string_view nombre);

// En disco (siguiendo enlaces) o reservado por otra descarga.
bool ocupado(const std::filesystem::path& ruta, const Reservas& reservas);

// Elige el destino y lo reserva. El llamador tiene el cerrojo de las reservas.
std::filesystem::path destino_libre(const std::filesystem::path& carpeta, std::string_view nombre,
                                    Reservas& reservas);

std::filesystem::path ruta_parcial(const std::filesystem::path& destino);

// El texto con cada secuencia UTF-8 inválida cambiada por U+FFFD.
std::string utf8_con_sustitutos(std::string_view texto);

// Renombra sin reemplazar nunca un archivo que ya esté en el destino: el error de un destino
// ocupado es EEXIST. Donde el sistema de archivos no admite RENAME_NOREPLACE, link+unlink.
// Devuelve 0 o el errno.
int renombrar_sin_reemplazar(const std::filesystem::path& origen,
                             const std::filesystem::path& destino);

} // namespace tinda::descargas
