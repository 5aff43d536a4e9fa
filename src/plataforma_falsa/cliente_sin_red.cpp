/*
 * Gives the application an HTTP client factory whose clients answer each request at once with
 * SinRespuesta and never touch the receiver, so the caller's no-reply path runs.
 */
#include "plataforma_falsa/cliente_sin_red.hpp"

#include <memory>

namespace tinda::falsa {

namespace {

class ClienteSinRed : public plataforma::ClienteHttp {
public:
    plataforma::ResultadoHttp obtener(const std::string&, plataforma::ReceptorHttp&) override {
        return {plataforma::FinHttp::SinRespuesta, "sin red en las pruebas"};
    }
};

} // namespace

plataforma::FabricaClienteHttp fabrica_sin_red() {
    return
        [](const plataforma::OpcionesHttp&) -> Resultado<std::shared_ptr<plataforma::ClienteHttp>> {
            // The explicit base pointer type matches what Resultado holds, so no further
            // conversion is needed.
            return std::shared_ptr<plataforma::ClienteHttp>(std::make_shared<ClienteSinRed>());
        };
}

void registrar_fabrica_sin_red(plataforma::Aplicacion& app) {
    app.estado().registrar(std::make_shared<plataforma::FabricaClienteHttp>(
        plataforma::solo_en_trabajadores(app.ejecutor(), fabrica_sin_red())));
}

} // namespace tinda::falsa
