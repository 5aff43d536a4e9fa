#pragma once

// Preferencias del usuario: un registro pequeño, en memoria dentro de EstadoAjustes y
// copiado entero a "ajustes.json" por cada escritor.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/protegido.hpp"
#include "nucleo/comun/resultado.hpp"

namespace tinda::ajustes {

struct Ajustes {
    bool vidrio = true;
    std::uint8_t intensidad = 70;
    std::optional<std::array<double, 2>> ventana; // [ancho, alto] lógicos
    double zoom = 1.0;
};

// Dos cerrojos separados; se registra una vez en la preparación y no se sustituye nunca.
struct EstadoAjustes {
    explicit EstadoAjustes(const Ajustes& inicial) : ajustes(inicial) {}
    Protegido<std::string> vidrio_actual{std::string("ninguno")};
    Protegido<Ajustes> ajustes;
};

// <carpeta de configuración>/ajustes.json, o nada si no hay carpeta.
std::optional<std::filesystem::path>
ruta_ajustes(const std::optional<std::filesystem::path>& carpeta_configuracion);

// Lectura estricta: el error es el mensaje del analizador con línea y columna.
Resultado<Ajustes> leer_ajustes(std::string_view texto);

// Formato fijo: dos espacios, orden de claves, sin salto de línea final.
std::string escribir_ajustes(const Ajustes& ajustes);

// Lo que escribe el programa cabe de sobra; uno mayor está dañado y no se carga en memoria.
inline constexpr std::uint64_t tamano_maximo_ajustes = 64 << 10;

// Nunca falla: por defecto si no hay ruta, archivo o UTF-8; aviso si está dañado (también si
// no es un archivo normal, es un enlace o pasa de tamano_maximo_ajustes).
Ajustes cargar_ajustes(const std::optional<std::filesystem::path>& ruta);

// Escribe la copia dada, a través de un temporal en la misma carpeta: un fallo a medias
// nunca deja el archivo dañado ni vacío. Un archivo que ya dice esto no se vuelve a escribir.
Resultado<void> guardar_ajustes(const std::optional<std::filesystem::path>& ruta,
                                const Ajustes& ajustes);

// El cerrojo de los ajustes; uno roto es fatal ("ajustes envenenados").
Protegido<Ajustes>::Guardia bloquear_ajustes(EstadoAjustes& estado);

} // namespace tinda::ajustes
