#pragma once

// Avisos por org.freedesktop.Notifications en el bus de sesión, con GDBus: Notify con la
// acción "default", un mapa id → destino para ActionInvoked y NotificationClosed (con la ficha
// de activación de ActivationToken, que llega antes que ActionInvoked), y las
// capacidades del servidor pedidas una vez por servidor (para escapar el texto si interpreta
// marcado).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "nucleo/plataforma/avisos.hpp"
#include "nucleo/plataforma/ejecutor.hpp"

namespace tinda::gtk {

class AvisosGtk : public plataforma::Avisos {
public:
    // `bus`: el bus de sesión (nulo si no hay). Se construye en el hilo dueño del contexto
    // principal de GLib: ahí llegan las señales del servidor y se entregan las pulsaciones.
    // El ejecutor, para la regla de hilo de lo que bloquea; debe vivir más que el objeto.
    AvisosGtk(GDBusConnection* bus, plataforma::Ejecutor& ejecutor);
    ~AvisosGtk() override;
    AvisosGtk(const AvisosGtk&) = delete;
    AvisosGtk& operator=(const AvisosGtk&) = delete;

    // Hay bus de sesión y el servicio de avisos tiene dueño o se puede arrancar.
    bool disponibles() override;
    Resultado<void> publicar(const plataforma::AvisoNativo& aviso) override;
    // Los servidores de avisos no llevan permiso por aplicación: uno que contesta muestra los
    // avisos (Concedido), y nunca queda nada sin decidir que pedir.
    plataforma::RespuestaPermisoAvisos consultar_permiso(std::chrono::milliseconds limite) override;
    plataforma::RespuestaPermisoAvisos pedir_permiso(std::chrono::milliseconds limite) override;
    void al_pulsar(std::function<void(std::optional<std::string>)> manejador) override;

    // Lo que comparten el objeto y las llamadas y señales en curso.
    struct Estado;

private:
    std::shared_ptr<Estado> estado_;
    [[maybe_unused]] plataforma::Ejecutor& ejecutor_; // sin uso donde no se comprueban los hilos
};

} // namespace tinda::gtk
