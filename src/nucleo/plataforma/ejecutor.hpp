#pragma once

// Hilos y tiempo. El hilo principal corre el bucle de la interfaz; los trabajadores hacen
// el trabajo que bloquea y vuelven al principal con en_principal. El reloj se inyecta para
// probar plazos sin dormir.

#include <chrono>
#include <functional>

namespace tinda::plataforma {

class Ejecutor {
public:
    virtual ~Ejecutor() = default;
    // Encola fn en el hilo principal; se puede llamar desde cualquier hilo.
    virtual void en_principal(std::function<void()> fn) = 0;
    // ¿Es este el hilo principal?
    virtual bool en_hilo_principal() const = 0;
    // Encola fn en el grupo de trabajadores para trabajo que bloquea.
    virtual void en_trabajador(std::function<void()> fn) = 0;
    // Una transferencia de la lista de descargas, que puede durar horas: en hilos aparte del
    // grupo de trabajadores, para que el actualizador y la consulta de permiso no esperen a
    // que acabe. Cuántas corren a la vez lo limita el núcleo.
    virtual void en_transferencia(std::function<void()> fn) = 0;
};

class Reloj {
public:
    using Instante = std::chrono::steady_clock::time_point;
    virtual ~Reloj() = default;
    virtual Instante ahora() = 0;
    // Llama a fn en el hilo principal pasado el plazo; se puede pedir desde cualquier hilo.
    virtual void tras(std::chrono::milliseconds plazo, std::function<void()> fn) = 0;
};

} // namespace tinda::plataforma
