#pragma once

// Qué muestra cada vista web: dentro, fuera (la aplicación por defecto del sistema) o nada.

#include <chrono>
#include <optional>
#include <string>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::ventana {

enum class Navegacion { Dentro, Fuera, Rechazada };

// Pura.
Navegacion clasificar_navegacion(const std::string& direccion, const Url& origen_web);

enum class DecisionSalida { Entregar, AjenaSinGesto, Seguida };

inline constexpr std::chrono::milliseconds intervalo_salidas{1000};

// Las entregas a aplicaciones del escritorio (navegador, correo, teléfono) de una ventana:
// las del documento principal, siempre; las de un marco ajeno o de marco desconocido, solo con
// un gesto del usuario y como mucho una por intervalo_salidas. Un marco ajeno no puede lanzar
// programas por su cuenta ni a ráfagas. (Un mailto: o tel: nunca dice su marco: pide gesto.)
class LimiteSalidas {
public:
    // Solo lo entregado sin ser del documento principal cuenta para el intervalo.
    DecisionSalida decidir(const plataforma::HechosNavegacion& hechos,
                           plataforma::Reloj::Instante ahora);

private:
    std::optional<plataforma::Reloj::Instante> ultima_;
};

// true = cargar. Fuera y Rechazada actúan aquí mismo (abrir fuera, si el límite lo deja, o
// avisar).
bool politica_navegacion(plataforma::Aplicacion& app, const Url& origen_web,
                         const std::string& direccion, const plataforma::HechosNavegacion& hechos,
                         LimiteSalidas& limite);

// La vista nunca crea la ventana: esto abre o reutiliza "secundaria".
void atender_ventana_nueva(plataforma::Aplicacion& app, const Url& origen_web,
                           const std::string& direccion, const plataforma::HechosNavegacion& hechos,
                           LimiteSalidas& limite);

void titular_ventana(plataforma::Ventana& ventana, const std::string& titulo);

Resultado<void> abrir_fuera(plataforma::Aplicacion& app, const std::string& direccion);

// Lo que hacen las vistas con lo que bajan por su cuenta. Lo registra en el estado compartido
// quien compone el programa (las descargas están por encima de las ventanas); sin él, decide
// la vista.
struct DescargasDeVista {
    decltype(plataforma::ManejadoresVista::inicio_descarga) inicio;
    decltype(plataforma::ManejadoresVista::destino_descarga) destino;
    decltype(plataforma::ManejadoresVista::fin_descarga) fin;
};

// Manejadores de vista con la política de navegación (y, si se pide, las ventanas nuevas).
plataforma::ManejadoresVista manejadores_de_navegacion(plataforma::Aplicacion& app,
                                                       const Url& origen_web,
                                                       bool con_ventanas_nuevas);

} // namespace tinda::ventana
