#pragma once

// Lo que las pruebas tocan por dentro del gestor de descargas: romper sus cerrojos, sembrar la
// lista y mirar reservas, numeración, freno, anuncios y cliente, sin pasar por la red.

#include <cstdint>
#include <memory>

#include "nucleo/descargas/gestor.hpp"

namespace tinda::descargas {

struct AccesoPruebasGestor {
    static auto& lista(GestorDescargas& g) { return g.lista_; }
    static auto& reservados(GestorDescargas& g) { return g.reservados_; }
    static auto& progreso(GestorDescargas& g) { return g.progreso_; }
    static auto& entrega(GestorDescargas& g) { return g.entrega_; }
    static std::uint64_t siguiente(const GestorDescargas& g) { return g.siguiente_.load(); }
    static const std::shared_ptr<plataforma::ClienteHttp>& cliente(const GestorDescargas& g) {
        return g.cliente_;
    }
};

} // namespace tinda::descargas
