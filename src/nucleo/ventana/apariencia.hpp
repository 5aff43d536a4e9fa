#pragma once

// Comandos pequeños de apariencia y estado: tema, reducir transparencia, versión, no leídos
// y abrir fuera.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::ventana {

// Pura: 0 sin insignia, 1..99 en cifras, 100 o más "99+".
std::optional<std::string> texto_insignia(std::uint64_t total);

Resultado<nlohmann::ordered_json> tinda_tema(plataforma::Aplicacion& app, bool oscuro);
nlohmann::ordered_json tinda_transparencia_reducida(plataforma::Aplicacion& app);
nlohmann::ordered_json tinda_version(plataforma::Aplicacion& app);
Resultado<nlohmann::ordered_json> tinda_no_leidos(plataforma::Aplicacion& app, std::int64_t total);
Resultado<nlohmann::ordered_json> tinda_abrir_fuera(plataforma::Aplicacion& app,
                                                    const std::string& url);

} // namespace tinda::ventana
