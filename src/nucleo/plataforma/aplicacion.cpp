#include "nucleo/plataforma/aplicacion.hpp"

#include <nlohmann/json.hpp>

namespace tinda::plataforma {

Resultado<void> Aplicacion::emitir(std::string_view evento, const nlohmann::ordered_json& carga,
                                   std::optional<std::string_view> etiqueta) {
    return emitir_texto(evento,
                        carga.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace),
                        etiqueta);
}

Resultado<void>
Aplicacion::emitir_texto_y_esperar(std::string_view evento, std::string carga_json,
                                   std::optional<std::string_view> etiqueta,
                                   // Por valor: la versión de cada sistema lo guarda.
                                   // NOLINTNEXTLINE(performance-unnecessary-value-param)
                                   std::function<void()> al_entregar) {
    auto r = emitir_texto(evento, std::move(carga_json), etiqueta);
    if (r && al_entregar)
        al_entregar();
    return r;
}

namespace {

// Un literal de texto de JavaScript con ese contenido ASCII.
void agregar_literal(std::string& g, std::string_view texto) {
    static constexpr char hex[] = "0123456789abcdef";
    g.push_back('"');
    for (const char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            g.push_back('\\');
            g.push_back(c);
        } else if (u < 0x20 || u >= 0x7f) {
            g.append("\\u00");
            g.push_back(hex[u >> 4]);
            g.push_back(hex[u & 0xf]);
        } else {
            g.push_back(c);
        }
    }
    g.push_back('"');
}

} // namespace

std::string guion_evento(std::string_view evento, std::string_view carga_json) {
    std::string g;
    g.reserve(carga_json.size() + carga_json.size() / 8 + evento.size() + 80);
    g.append("window.__TINDA__&&window.__TINDA__.__despacharTexto(");
    agregar_literal(g, evento);
    g.push_back(',');
    agregar_literal(g, carga_json);
    g.append(");");
    return g;
}

} // namespace tinda::plataforma
