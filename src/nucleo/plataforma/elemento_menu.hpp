#pragma once

// Un elemento de un menú nativo que se puede cambiar después de creado, desde cualquier hilo:
// el backend lleva cada cambio al hilo principal.

#include <memory>
#include <string>

#include "nucleo/comun/resultado.hpp"

namespace tinda::plataforma {

class ElementoMenu {
public:
    virtual ~ElementoMenu() = default;
    virtual Resultado<void> poner_texto(const std::string& texto) = 0;
    virtual Resultado<void> poner_activo(bool activo) = 0;
    virtual Resultado<void> poner_marcado(bool marcado) = 0;
};

// El elemento "actualizar" de la bandeja, registrado en el estado compartido: el actualizador
// lo convierte en la oferta de reinicio.
struct ElementoActualizar {
    std::shared_ptr<ElementoMenu> elemento;
};

} // namespace tinda::plataforma
