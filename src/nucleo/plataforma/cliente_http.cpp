/*
 * Wraps an HTTP client factory so that each client it yields checks the calling thread before a
 * blocking transfer starts. The returned lambda runs the inner factory and either passes its error
 * on unchanged or puts the client behind a decorator whose obtener checks first and then
 * delegates.
 */
#include "nucleo/plataforma/cliente_http.hpp"

#include <utility>

namespace tinda::plataforma {

namespace {

class ClienteEnTrabajadores : public ClienteHttp {
public:
    ClienteEnTrabajadores(Ejecutor& ejecutor, std::shared_ptr<ClienteHttp> cliente)
        : ejecutor_(ejecutor), cliente_(std::move(cliente)) {}

    ResultadoHttp obtener(const std::string& url, ReceptorHttp& receptor) override {
        TINDA_SOLO_TRABAJADOR(ejecutor_);
        return cliente_->obtener(url, receptor);
    }

private:
    [[maybe_unused]] Ejecutor& ejecutor_; // sin uso donde no se comprueban los hilos
    std::shared_ptr<ClienteHttp> cliente_;
};

} // namespace

FabricaClienteHttp solo_en_trabajadores(Ejecutor& ejecutor, FabricaClienteHttp fabrica) {
    return [&ejecutor, fabrica = std::move(fabrica)](
               const OpcionesHttp& opciones) -> Resultado<std::shared_ptr<ClienteHttp>> {
        // Calling an empty std::function would throw std::bad_function_call; this turns it into an
        // ordinary error.
        if (!fabrica)
            return fallo("sin fábrica de clientes HTTP");
        auto cliente = fabrica(opciones);
        if (!cliente)
            return cliente;
        return std::shared_ptr<ClienteHttp>(
            std::make_shared<ClienteEnTrabajadores>(ejecutor, std::move(*cliente)));
    };
}

} // namespace tinda::plataforma
