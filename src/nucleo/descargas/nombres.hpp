#pragma once

// Con qué nombre van las descargas: el nombre seguro, el destino libre (sin pisar nada en
// disco ni lo reservado por otra descarga en curso) y el nombre del parcial.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/sistema.hpp"

namespace tinda::descargas {

using Reservas = std::set<std::filesystem::path>;

inline constexpr std::string_view sufijo_parcial = ".tindadescarga";

// Nunca vacío: sin carpetas, sin controles, sin espacios en los extremos ni puntos delante.
std::string nombre_seguro(std::string_view nombre);

// Destino tomado: en disco (siguiendo enlaces), reservado por otra descarga, o con algo en el
// nombre de su parcial (sin seguir enlaces: un enlace roto también cuenta).
bool ocupado(const std::filesystem::path& ruta, const Reservas& reservas);

// Un nombre seguro partido en tallo y extensión (desde el último punto que no es el
// primero). Si no cabe, el tallo se recorta en un límite de carácter para que tallo +
// " (9999)" + extensión + sufijo del parcial quepan en `limite` bytes; la extensión se
// conserva salvo que no deje sitio a ningún carácter del tallo.
struct NombrePartido {
    std::string tallo;
    std::string extension;
};
NombrePartido partir_nombre(const std::string& seguro, std::size_t limite);

// Elige el destino y lo reserva: ni él ni su parcial existen. El llamador tiene el cerrojo de
// las reservas. El nombre cabe en el límite de nombres de la carpeta.
std::filesystem::path destino_libre(const std::filesystem::path& carpeta, std::string_view nombre,
                                    Reservas& reservas);

std::filesystem::path ruta_parcial(const std::filesystem::path& destino);

// Qué archivo es (dispositivo y nodo): solo se borra el parcial que creó el propio intento.
struct IdentidadArchivo {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    bool operator==(const IdentidadArchivo&) const = default;
};

// Crea el parcial para escribir sin abrir nunca algo que ya esté ahí (ni seguir un enlace):
// O_CREAT|O_EXCL|O_NOFOLLOW, sin truncar. fd < 0: error tiene el errno (EEXIST si el nombre
// está tomado).
struct ParcialCreado {
    int fd = -1;
    int error = 0;
    IdentidadArchivo identidad;
};
ParcialCreado crear_parcial(const std::filesystem::path& ruta);

// Borra la ruta solo si sigue siendo ese archivo (sin seguir enlaces).
enum class Borrado { borrado, no_estaba, ajeno, error };
struct ResultadoBorrado {
    Borrado tipo = Borrado::borrado;
    int error = 0; // errno con Borrado::error
};
ResultadoBorrado borrar_si_es(const std::filesystem::path& ruta, const IdentidadArchivo& propio);
// El texto para el registro de un borrado que no fue.
std::string texto_borrado(const ResultadoBorrado& r);

// El texto con cada secuencia UTF-8 inválida cambiada por U+FFFD.
std::string utf8_con_sustitutos(std::string_view texto);

// La carpeta de descargas, creada si falta (y las de encima que falten), con el modo que el
// usuario da a lo suyo: 0777 menos su umask, como las demás carpetas del escritorio y como los
// archivos que se guardan dentro. Lo que hay en el nombre y no es una carpeta (ni un enlace a
// una) no se toca: ENOTDIR. Devuelve 0 o el errno.
int crear_carpeta(const std::filesystem::path& carpeta);

} // namespace tinda::descargas
