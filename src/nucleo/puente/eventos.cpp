#include "nucleo/puente/eventos.hpp"

#include <nlohmann/json.hpp>

#include "nucleo/puente/contrato.hpp"

namespace tinda::puente {

const DescripcionEvento& describir(Evento e) {
    for (const auto& d : catalogo_eventos)
        if (d.evento == e)
            return d;
    return catalogo_eventos.front();
}

Resultado<void> emitir(plataforma::Aplicacion& app, Evento evento,
                       const nlohmann::ordered_json& carga) {
    const auto& d = describir(evento);
    if (d.solo_principal)
        return app.emitir(d.nombre, carga, ventana_principal);
    return app.emitir(d.nombre, carga);
}

Resultado<void> emitir_texto(plataforma::Aplicacion& app, Evento evento, std::string carga_json) {
    const auto& d = describir(evento);
    if (d.solo_principal)
        return app.emitir_texto(d.nombre, std::move(carga_json), ventana_principal);
    return app.emitir_texto(d.nombre, std::move(carga_json));
}

Resultado<void> emitir_texto_y_esperar(plataforma::Aplicacion& app, Evento evento,
                                       std::string carga_json, std::function<void()> al_entregar) {
    const auto& d = describir(evento);
    std::optional<std::string_view> etiqueta;
    if (d.solo_principal)
        etiqueta = ventana_principal;
    return app.emitir_texto_y_esperar(d.nombre, std::move(carga_json), etiqueta,
                                      std::move(al_entregar));
}

} // namespace tinda::puente
