#include "nucleo/plataforma/aplicacion.hpp"

#include <nlohmann/json.hpp>

namespace tinda::plataforma {

Resultado<void> Aplicacion::emitir(std::string_view evento, const nlohmann::ordered_json& carga,
                                   std::optional<std::string_view> etiqueta) {
    return emitir_texto(
        evento, carga.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace),
        etiqueta);
}

} // namespace tinda::plataforma
