#pragma once

// El vidrio de la ventana principal: líquido donde el sistema lo ofrece, clásico si no, y
// lo que la página pide y consulta.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::vidrio {

enum class TipoVidrio { Liquido, Clasico, Ninguno };

std::string_view texto_vidrio(TipoVidrio tipo);

// Pone o quita el vidrio; nunca falla: los fallos se registran y bajan el tipo obtenido.
TipoVidrio aplicar_vidrio(plataforma::Aplicacion& app, plataforma::Ventana& ventana, bool activo);

// Al arrancar, con la ventana principal ya creada.
void vidrio_al_arrancar(plataforma::Aplicacion& app, plataforma::Ventana& principal);

Resultado<nlohmann::ordered_json> tinda_vidrio(plataforma::Aplicacion& app, bool activo,
                                               std::optional<std::int64_t> intensidad);
nlohmann::ordered_json tinda_vidrio_estado(plataforma::Aplicacion& app);

} // namespace tinda::vidrio
