#pragma once

// Enlaces tinda:// (conversaciones y vueltas del inicio de sesión) convertidos en rutas de la
// página, y los guiones que se las entregan.

#include <optional>
#include <string>
#include <string_view>

namespace tinda::ventana {

// tinda://t/A/c/B[/p/C] → "/t/A/c/B[/p/C]".
std::optional<std::string> ruta_de_conversacion(std::string_view enlace);

// tinda://auth/google?google_alta=X (o apple) → "/?google_alta=X".
std::optional<std::string> ruta_de_vuelta(std::string_view enlace);

// Conversación y, si no lo es, vuelta del inicio de sesión.
std::optional<std::string> ruta_de_enlace(std::string_view enlace);

// Para la página de arranque: "window.__TINDA_RUTA_INICIAL__ = <ruta en JSON>;".
std::string guion_ruta_inicial(std::string_view ruta);

// Para la aplicación web ya cargada: "location.replace(<ruta en JSON>);".
std::string guion_reemplazar(std::string_view ruta);

} // namespace tinda::ventana
