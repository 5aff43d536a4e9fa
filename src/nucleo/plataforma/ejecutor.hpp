#pragma once

// Hilos y tiempo. El hilo principal corre el bucle de la interfaz; los trabajadores hacen
// el trabajo que bloquea y vuelven al principal con en_principal. El reloj se inyecta para
// probar plazos sin dormir.
//
// Reglas de hilo de la interfaz: cada método dice en su cabecera si es "solo en el hilo
// principal", "cualquier hilo" o "bloquea: solo en un trabajador". Las comprueban los backends
// con TINDA_SOLO_PRINCIPAL y TINDA_SOLO_TRABAJADOR, en las compilaciones de depuración y de
// prueba; en las de distribución las macros no dejan nada.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tinda::plataforma {

// La regla que rompe una llamada: lo del hilo principal hecho fuera de él, o lo que bloquea
// hecho en él (la interfaz se congela mientras tanto).
enum class ReglaHilo : std::uint8_t { SoloPrincipal, SoloTrabajador };

// "fuera del hilo principal: mostrar", "bloquea el hilo principal: proxies_para".
std::string texto_hilo_equivocado(ReglaHilo regla, std::string_view que);

// Todo el ejecutor vale desde cualquier hilo.
class Ejecutor {
public:
    virtual ~Ejecutor() = default;
    // Encola fn en el hilo principal.
    virtual void en_principal(std::function<void()> fn) = 0;
    // ¿Es este el hilo principal?
    virtual bool en_hilo_principal() const = 0;
    // Encola fn en el grupo de trabajadores para trabajo que bloquea.
    virtual void en_trabajador(std::function<void()> fn) = 0;
    // Una transferencia de la lista de descargas, que puede durar horas: en hilos aparte del
    // grupo de trabajadores, para que el actualizador y la consulta de permiso no esperen a
    // que acabe. Cuántas corren a la vez lo limita el núcleo.
    virtual void en_transferencia(std::function<void()> fn) = 0;
    // Se llamó a `que` desde un hilo que su regla no admite: un fallo del programa, no de la
    // entrada. Por defecto lo registra y aborta; el ejecutor de las pruebas lo anota.
    virtual void hilo_equivocado(ReglaHilo regla, std::string_view que);
};

// Si no es el hilo principal, hilo_equivocado. Mejor por TINDA_SOLO_PRINCIPAL.
void comprobar_principal(Ejecutor& ejecutor, std::string_view que);
// Si es el hilo principal, hilo_equivocado. Mejor por TINDA_SOLO_TRABAJADOR.
void comprobar_trabajador(Ejecutor& ejecutor, std::string_view que);

#if defined(TINDA_COMPROBAR_HILOS) && TINDA_COMPROBAR_HILOS
#define TINDA_SOLO_PRINCIPAL(ejecutor)                                                             \
    ::tinda::plataforma::comprobar_principal((ejecutor), __func__)
#define TINDA_SOLO_TRABAJADOR(ejecutor)                                                            \
    ::tinda::plataforma::comprobar_trabajador((ejecutor), __func__)
#else
#define TINDA_SOLO_PRINCIPAL(ejecutor) static_cast<void>(0)
#define TINDA_SOLO_TRABAJADOR(ejecutor) static_cast<void>(0)
#endif

// Cualquier hilo.
class Reloj {
public:
    using Instante = std::chrono::steady_clock::time_point;
    virtual ~Reloj() = default;
    virtual Instante ahora() = 0;
    // Llama a fn en el hilo principal pasado el plazo.
    virtual void tras(std::chrono::milliseconds plazo, std::function<void()> fn) = 0;
};

} // namespace tinda::plataforma
