#pragma once

// Inicio con la sesión en Linux: una entrada de autoarranque XDG
// ($XDG_CONFIG_HOME/autostart/<id>.desktop) que lanza el ejecutable sin argumentos.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "linux/carpetas.hpp"
#include "nucleo/plataforma/bandeja.hpp"

namespace tinda {

// $XDG_CONFIG_HOME (o ~/.config)/autostart/<id>.desktop; nada sin carpeta personal.
std::optional<std::filesystem::path> ruta_autoarranque(const LectorEntorno& entorno,
                                                       std::string_view id_paquete);

// La ruta como un argumento de Exec: entre comillas, con los escapes del formato .desktop.
std::string argumento_exec(std::string_view ruta);

// El contenido de la entrada que lanza ese ejecutable. El id de la aplicación nombra el icono
// y la clase de sus ventanas (StartupWMClass), con la que el escritorio las casa con la entrada.
std::string entrada_autoarranque(const std::filesystem::path& ejecutable, std::string_view nombre,
                                 std::string_view id_aplicacion);

// ¿Lanzaría GLib (y con ella las sesiones y menús que la usan) un programa en esta ruta? No
// con "%" (busca el programa sin deshacer el "%%") ni con texto que no sea UTF-8.
Resultado<void> ruta_lanzable(const std::filesystem::path& ejecutable);

// El lanzador del menú de aplicaciones, que además abre los enlaces del esquema (el "%u").
// Falla con las rutas que no se podrían lanzar.
Resultado<std::string> entrada_lanzador(const std::filesystem::path& ejecutable,
                                        std::string_view nombre, std::string_view id_aplicacion,
                                        std::string_view esquema);

// La entrada que escribe el programa ocupa unos cientos de bytes; una mayor no se lee.
inline constexpr std::uint64_t tamano_maximo_entrada = 64 << 10;

// ¿Cuenta esta entrada como activa? No si dice Hidden=true o X-GNOME-Autostart-enabled=false.
bool entrada_activa(std::string_view contenido);

class InicioConSesionXdg : public plataforma::InicioConSesion {
public:
    // Sin ruta (no hay carpeta personal) las tres operaciones fallan.
    InicioConSesionXdg(std::optional<std::filesystem::path> entrada,
                       std::filesystem::path ejecutable, std::string nombre, std::string icono);

    Resultado<bool> activado() override;
    Resultado<void> activar() override;
    Resultado<void> desactivar() override;

private:
    std::optional<std::filesystem::path> entrada_;
    std::filesystem::path ejecutable_;
    std::string nombre_;
    std::string icono_;
};

} // namespace tinda
