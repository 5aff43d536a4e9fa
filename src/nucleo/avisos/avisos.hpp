#pragma once

// Avisos nativos: la pulsación de un aviso, publicar uno y el permiso que ve la página. El
// servicio del sistema lo pone la plataforma (app.avisos()); aquí van las reglas.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::avisos {

// El estado lo da la plataforma; el texto que ve la página es del núcleo.
using plataforma::EstadoPermiso;

// "concedido", "denegado", "sin_decidir".
std::string_view texto_permiso(EstadoPermiso estado);

// Una vez por aplicación, al final del arranque: guarda el manejador de pulsaciones y, si la
// plataforma tiene avisos, se lo da. Hilo principal.
void iniciar_avisos(plataforma::Aplicacion& app);

// Lo que hace la pulsación de un aviso (hilo principal): sin destino trae la ventana; con un
// destino válido pide navegar a él; con uno inválido solo avisa.
void al_pulsar_aviso(plataforma::Aplicacion& app, const std::optional<std::string>& destino);

// Publica un aviso con los textos tal cual, sin esperar a que se muestre. Desde cualquier
// hilo. "sin_bundle" si la plataforma no tiene avisos.
Resultado<void> avisar(plataforma::Aplicacion& app, const std::string& titulo,
                       const std::string& cuerpo, const std::optional<std::string>& destino,
                       bool sonido);

// Bloquea hasta un minuto por pregunta (dos como mucho): solo en un trabajador. Con `pedir`,
// un permiso aún sin decidir se le pide al usuario; uno ya decidido no se vuelve a pedir.
Resultado<EstadoPermiso> permiso_avisos(plataforma::Aplicacion& app, bool pedir);

// Cuerpos de los comandos de la página.
Resultado<nlohmann::ordered_json>
tinda_notificar(plataforma::Aplicacion& app, const std::string& titulo, const std::string& cuerpo,
                const std::string& destino, std::optional<bool> sonido);
Resultado<nlohmann::ordered_json> tinda_permiso_notificaciones(plataforma::Aplicacion& app,
                                                               bool pedir);

} // namespace tinda::avisos
