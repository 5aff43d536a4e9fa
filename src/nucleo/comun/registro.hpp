#pragma once

// Registro: nivel Info, salida estándar y un archivo rotativo de 40000 bytes que guarda uno
// anterior. El objetivo de cada línea es la ruta del módulo ("tinda_lib::descargas_gestor").

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

// Una URL como se escribe en el registro: esquema, host y ruta; la consulta y el fragmento
// (códigos de acceso, testigos) quedan en "?…", y las de ruta opaca (data:, mailto:...) en
// "esquema:…". Sin usuario ni contraseña ni caracteres de control.
std::string url_para_registro(std::string_view url);

} // namespace tinda

namespace tinda::registro {

inline constexpr std::string_view lib = "tinda_lib";
inline constexpr std::string_view descargas_gestor = "tinda_lib::descargas_gestor";
inline constexpr std::string_view vidrio = "tinda_lib::vidrio";
inline constexpr std::string_view menu = "tinda_lib::menu";
inline constexpr std::string_view bandeja = "tinda_lib::bandeja";
inline constexpr std::string_view avisos = "tinda_lib::avisos";
inline constexpr std::string_view actualizador = "tinda_lib::actualizador";
inline constexpr std::string_view permisos = "tinda_lib::permisos";

inline constexpr std::size_t tamano_maximo_archivo = 40000;

// Pone los sumideros: salida estándar y, si hay carpeta, "tinda.log" en ella (la crea).
// Los registros anteriores a esto van solo a la salida estándar.
Resultado<void> iniciar(const std::optional<std::filesystem::path>& carpeta);

// Añade un sumidero más (las pruebas capturan así lo que se registra).
void anadir_sumidero(std::shared_ptr<spdlog::sinks::sink> sumidero);
void quitar_sumidero(const std::shared_ptr<spdlog::sinks::sink>& sumidero);

// Enciende o apaga la copia en la salida estándar (las pruebas que registran mucho la callan).
void salida_estandar(bool activa);

// El mensaje como se escribe: los caracteres de control (C0, DEL, C1) y los separadores de
// línea de Unicode, escapados ("\n", "\x1B", "\u0085"). Lo registrado lleva textos de fuera
// (la página, el bus, argumentos) que no deben poder partir ni fingir líneas.
std::string sin_controles(std::string_view mensaje);

// Cada mensaje se escribe con sin_controles().
void info(std::string_view objetivo, std::string_view mensaje);
void aviso(std::string_view objetivo, std::string_view mensaje);
void error(std::string_view objetivo, std::string_view mensaje);

// Una marca de tiempo del arranque (la fase, su detalle si lo hay y la hora de reloj en
// microsegundos) a la salida de errores, solo si TINDA_TRAZA_ARRANQUE está en el entorno: la lee
// rendimiento/huella.py. Sin esa variable no escribe ni compone nada.
void traza(std::string_view fase, std::string_view detalle = {});

// Vuelca los registros pendientes (antes de terminar el proceso).
void vaciar();

// Fallo fatal con texto fijo: lo registra, vacía y termina el proceso con estado 1.
[[noreturn]] void fatal(std::string_view mensaje);

} // namespace tinda::registro
