#include "plataforma_falsa/cliente_sin_red.hpp"

#include <memory>

namespace tinda::falsa {

namespace {

class ClienteSinRed : public descargas::ClienteHttp {
public:
    descargas::ResultadoHttp obtener(const std::string&, descargas::ReceptorHttp&) override {
        return {descargas::FinHttp::SinRespuesta, "sin red en las pruebas"};
    }
};

} // namespace

descargas::FabricaClienteHttp fabrica_sin_red() {
    return
        [](const descargas::OpcionesHttp&) -> Resultado<std::shared_ptr<descargas::ClienteHttp>> {
            return std::shared_ptr<descargas::ClienteHttp>(std::make_shared<ClienteSinRed>());
        };
}

void registrar_fabrica_sin_red(plataforma::Aplicacion& app) {
    app.estado().registrar(std::make_shared<descargas::FabricaClienteHttp>(fabrica_sin_red()));
}

} // namespace tinda::falsa
