#pragma once

// La ventana principal: sus globales de página, su tamaño y posición al arrancar, el zoom
// guardado y cómo se la trae al frente.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::ventana {

// El guion de una línea con los cuatro globales, en JSON.
std::string guion_de_arranque(const std::string& origen_serializado,
                              const std::optional<std::string>& ruta);

// Pura: el tamaño lógico que se aplica según lo guardado y el monitor (lógico).
plataforma::Tamano calcular_tamano_inicial(const std::optional<std::array<double, 2>>& guardado,
                                           plataforma::Tamano monitor);

// Pura: ¿se puede usar la ventana (posición física, tamaño lógico, escala) en alguno de los
// monitores?
bool posicion_usable(plataforma::Punto posicion, plataforma::Tamano tamano_logico, double escala,
                     const std::vector<plataforma::Monitor>& monitores);

// Crea "principal" en la página de arranque con los globales y los manejadores; sus botones
// hablan el idioma elegido.
Resultado<plataforma::Ventana*> crear_ventana_principal(plataforma::Aplicacion& app,
                                                        const Url& origen_web,
                                                        const std::optional<std::string>& ruta,
                                                        Idioma idioma);

// Tamaño inicial y comprobación de la posición (con sus avisos).
void dimensionar_ventana_principal(plataforma::Aplicacion& app, plataforma::Ventana& ventana);

// Pura: el zoom guardado que se aplica, o nada si se queda en 1.0.
std::optional<double> zoom_a_aplicar(double guardado);

void restaurar_zoom(plataforma::Aplicacion& app);

// Lo que la página de arranque oye del programa sobre su conexión con el origen, con
// "estado": "red" (la red del escritorio volvió: reintentar ya) o "certificado" y "host" (el
// certificado del origen no se pudo verificar).
inline constexpr std::string_view evento_conexion = "tinda:conexion";

// Un certificado no se pudo verificar en la ventana principal (hilo principal): se registra
// con el host y el motivo del motor; si es del origen web, la página de arranque lo explica
// (si la ventana ya mostraba la web, vuelve a ella).
void al_fallar_certificado(plataforma::Aplicacion& app, const Url& origen_web,
                           const std::string& url, const std::string& motivo);

// La red del escritorio cambió (hilo principal): si está disponible y la ventana principal
// espera en la página de arranque, esta reintenta ya.
void al_cambiar_red(plataforma::Aplicacion& app, bool disponible);

// Desminimiza, muestra y enfoca "principal". Desde cualquier hilo.
void mostrar_ventana_principal(plataforma::Aplicacion& app);

} // namespace tinda::ventana
