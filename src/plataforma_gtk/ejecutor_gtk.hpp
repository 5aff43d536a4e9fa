#pragma once

// Hilos y tiempo sobre GLib: el hilo principal es el del contexto por defecto (el que corre
// g_application_run); los trabajadores, un GThreadPool propio, y las transferencias, otro.

#include <atomic>
#include <functional>

#include <glib.h>

#include "nucleo/plataforma/ejecutor.hpp"

namespace tinda::gtk {

class EjecutorGtk : public plataforma::Ejecutor {
public:
    EjecutorGtk();
    ~EjecutorGtk() override;
    EjecutorGtk(const EjecutorGtk&) = delete;
    EjecutorGtk& operator=(const EjecutorGtk&) = delete;

    void en_principal(std::function<void()> fn) override;
    bool en_hilo_principal() const override;
    void en_trabajador(std::function<void()> fn) override;
    void en_transferencia(std::function<void()> fn) override;

    // Tareas de trabajador y transferencias que aún corren o esperan turno.
    int trabajos_pendientes() const { return pendientes_.load(); }

private:
    static void trabajar(gpointer dato, gpointer yo);
    void encolar(GThreadPool* grupo, std::function<void()> fn);
    GThreadPool* grupo_ = nullptr;
    GThreadPool* transferencias_ = nullptr;
    std::atomic<int> pendientes_{0};
};

class RelojGtk : public plataforma::Reloj {
public:
    Instante ahora() override;
    void tras(std::chrono::milliseconds plazo, std::function<void()> fn) override;
};

} // namespace tinda::gtk
