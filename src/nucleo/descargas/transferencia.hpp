#pragma once

// Un intento de una descarga, en un trabajador: petición, parcial, progreso, cancelación y
// renombrado final. Lo arranca el gestor, que luego pone en la lista cómo acabó.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "nucleo/descargas/gestor.hpp"

namespace tinda::descargas {

// Cómo acabó un intento.
struct ResultadoTransferencia {
    enum class Tipo { completada, cancelada, fallida } tipo = Tipo::completada;
    MotivoFallo motivo = MotivoFallo::desconocido;
    bool operator==(const ResultadoTransferencia&) const = default;
};

class Transferencia {
public:
    Transferencia(GestorDescargas& g, plataforma::Aplicacion& app, std::string id, std::string url,
                  std::shared_ptr<std::atomic<bool>> cancelar);

    // El intento completo; bloquea: solo en un trabajador. Ningún cerrojo queda tomado
    // mientras el cliente espera a la red.
    ResultadoTransferencia transferir();

private:
    struct Destino;
    class Receptor;

    ResultadoTransferencia intento(Destino& destino);
    bool siguiente_destino(Destino& d);
    // Pone un campo del registro si sigue ahí; con el cerrojo roto no hace nada.
    template <class F> void tocar(F&& fn);

    GestorDescargas& g_;
    plataforma::Aplicacion& app_;
    const std::string id_;
    const std::string url_;
    const std::shared_ptr<std::atomic<bool>> cancelar_;
};

// "{código} {frase}" o "{código} <unknown status code>".
std::string texto_estado_http(long estado);

} // namespace tinda::descargas
