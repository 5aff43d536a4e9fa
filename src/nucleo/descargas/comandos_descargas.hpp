#pragma once

// Cuerpos de los ocho comandos de descargas de la página. Hilo principal; el gestor sale del
// estado compartido.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::descargas {

Resultado<nlohmann::ordered_json>
tinda_descarga_iniciar(plataforma::Aplicacion& app, const std::string& url,
                       const std::string& nombre, const std::string& archivo,
                       std::optional<std::uint64_t> total,
                       const std::optional<std::string>& miniatura);
Resultado<nlohmann::ordered_json> tinda_descarga_cancelar(plataforma::Aplicacion& app,
                                                          const std::string& id);
Resultado<nlohmann::ordered_json> tinda_descarga_reintentar(plataforma::Aplicacion& app,
                                                            const std::string& id,
                                                            const std::string& url);
Resultado<nlohmann::ordered_json> tinda_descarga_quitar(plataforma::Aplicacion& app,
                                                        const std::string& id);
Resultado<nlohmann::ordered_json> tinda_descargas_limpiar(plataforma::Aplicacion& app);
Resultado<nlohmann::ordered_json> tinda_descargas_lista(plataforma::Aplicacion& app);
Resultado<nlohmann::ordered_json> tinda_descarga_abrir(plataforma::Aplicacion& app,
                                                       const std::string& id);
// Un archivo que puede ser un programa no se abre sin el sí del usuario (la plataforma
// pregunta); terminar se llama una vez, en el hilo principal.
void tinda_descarga_abrir_confirmada(
    plataforma::Aplicacion& app, const std::string& id,
    std::function<void(Resultado<nlohmann::ordered_json>)> terminar);
Resultado<nlohmann::ordered_json> tinda_descarga_mostrar(plataforma::Aplicacion& app,
                                                         const std::string& id);

} // namespace tinda::descargas
