#include "nucleo/plataforma/aplicacion.hpp"

#include <nlohmann/json.hpp>

namespace tinda::plataforma {

Resultado<void> Aplicacion::emitir(std::string_view evento, const nlohmann::ordered_json& carga,
                                   std::optional<std::string_view> etiqueta) {
    return emitir_texto(evento,
                        carga.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace),
                        etiqueta);
}

std::string guion_evento(std::string_view evento, std::string_view carga_json) {
    using json = nlohmann::ordered_json;
    std::string g = "window.__TINDA__&&window.__TINDA__.__despachar(" +
                    json(std::string(evento)).dump(-1, ' ', true, json::error_handler_t::replace) +
                    ",";
    g.append(carga_json);
    g.append(");");
    return g;
}

} // namespace tinda::plataforma
