#pragma once

// Avisos por org.freedesktop.Notifications en el bus de sesión.

#include <functional>
#include <optional>
#include <string>

#include "nucleo/plataforma/avisos.hpp"

namespace tinda::gtk {

class AvisosGtk : public plataforma::Avisos {
public:
    bool hay_servicio() override;
    Resultado<void> publicar(const plataforma::AvisoNativo& aviso) override;
    plataforma::EstadoServicioAvisos consultar_servicio(std::chrono::milliseconds limite) override;
    void al_pulsar(std::function<void(std::optional<std::string>)> manejador) override;

private:
    std::function<void(std::optional<std::string>)> manejador_;
};

} // namespace tinda::gtk
