#pragma once

// Las descargas que la vista web empieza por su cuenta (un enlace con "download", una
// respuesta "attachment"): no entran en la lista, pero van a la misma carpeta, con nombres
// seguros que no pisan nada, y terminan con el mismo aviso. Todo en el hilo principal.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/descargas/nombres.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::descargas {

// Unos cuantos adjuntos seguidos de una conversación caben; una ráfaga, no.
inline constexpr std::size_t max_del_navegador_a_la_vez = 6;
inline constexpr std::size_t max_del_navegador_por_minuto = 20;

enum class DecisionInicio { Empezar, AjenaSinGesto, DemasiadasALaVez, DemasiadasPorMinuto };

// Cuántas descargas empieza la vista por su cuenta. La del documento principal de la ventana
// empieza; la de otro marco (un iframe, o un marco que la vista no sabe) solo con un gesto del
// usuario en él. Y ninguna pasa de los límites: a la vez y por minuto, en toda la aplicación.
class LimiteDelNavegador {
public:
    // Lo que empieza cuenta hasta terminada().
    DecisionInicio decidir(const plataforma::HechosNavegacion& hechos,
                           plataforma::Reloj::Instante ahora);
    void terminada();

private:
    std::size_t en_curso_ = 0;
    std::deque<plataforma::Reloj::Instante> inicios_;
};

// ¿Empieza esta descarga? Lo rechazado se registra; la vista la cancela sin aviso.
bool inicio_descarga_del_navegador(plataforma::Aplicacion& app, const std::string& url,
                                   const plataforma::HechosNavegacion& hechos);

// El destino para el nombre que propone la vista, reservado con las reservas de la lista y
// ya creado vacío (sin pisar nada): el motor lo sobrescribe, y si la descarga falla borra ese
// archivo, que es nuestro. Nada: sin carpeta, la descarga no se guarda.
std::optional<std::filesystem::path> destino_del_navegador(plataforma::Aplicacion& app,
                                                           std::string_view propuesto);

// Final de una de ellas: suelta su destino (y lo borra si falló y sigue siendo el vacío que se
// creó), registro y aviso, tenga o no el foco la ventana. La vista da la ruta si llegó a
// crearla.
void fin_descarga_del_navegador(plataforma::Aplicacion& app, const std::string& url,
                                const std::optional<std::filesystem::path>& ruta, bool ok);

// Al salir: los destinos vacíos de las que no acabaron, si siguen siendo los que se crearon
// (el motor no llegó a poner el suyo), se borran; un archivo vacío con el nombre del adjunto
// parecería guardado.
void limpiar_del_navegador_al_salir(plataforma::Aplicacion& app);

} // namespace tinda::descargas
