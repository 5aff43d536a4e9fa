#pragma once

// Qué muestra cada vista web: dentro, fuera (la aplicación por defecto del sistema) o nada.

#include <string>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda {

enum class Navegacion { Dentro, Fuera, Rechazada };

// Pura.
Navegacion clasificar_navegacion(const std::string& direccion, const Url& origen_web);

// true = cargar. Fuera y Rechazada actúan aquí mismo (abrir fuera o avisar).
bool politica_navegacion(plataforma::Aplicacion& app, const Url& origen_web,
                         const std::string& direccion);

// La vista nunca crea la ventana: esto abre o reutiliza "secundaria".
void atender_ventana_nueva(plataforma::Aplicacion& app, const Url& origen_web,
                           const std::string& direccion);

void titular_ventana(plataforma::Ventana& ventana, const std::string& titulo);

Resultado<void> abrir_fuera(plataforma::Aplicacion& app, const std::string& direccion);

// Manejadores de vista con la política de navegación (y, si se pide, las ventanas nuevas).
plataforma::ManejadoresVista manejadores_de_navegacion(plataforma::Aplicacion& app,
                                                       const Url& origen_web,
                                                       bool con_ventanas_nuevas);

} // namespace tinda
