#pragma once

// Avisos nativos del escritorio, vistos desde el núcleo. El backend habla con el servicio
// de avisos del sistema; las reglas (textos, destinos, hilos, permisos) son del núcleo.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "nucleo/comun/resultado.hpp"

namespace tinda::plataforma {

struct AvisoNativo {
    std::string titulo;
    std::string cuerpo;
    std::string hilo;                   // agrupación; el servidor puede no usarla
    std::optional<std::string> destino; // lo que se devuelve al pulsar el aviso
    bool sonido = true;
};

enum class EstadoServicioAvisos { Disponible, SinServicio, SinRespuesta };

class Avisos {
public:
    virtual ~Avisos() = default;
    // ¿Hay bus de sesión y servicio de avisos? No bloquea más que una comprobación local.
    virtual bool hay_servicio() = 0;
    // Entrega el aviso sin esperar a que se muestre. Desde cualquier hilo. El error es el
    // texto de la plataforma; un rechazo posterior del servidor solo se registra.
    virtual Resultado<void> publicar(const AvisoNativo& aviso) = 0;
    // Pregunta al servicio si está ahí, esperando como mucho el límite. Bloquea: solo en un
    // trabajador.
    virtual EstadoServicioAvisos consultar_servicio(std::chrono::milliseconds limite) = 0;
    // Quién recibe las pulsaciones (en el hilo principal), con el destino del aviso pulsado.
    virtual void al_pulsar(std::function<void(std::optional<std::string> destino)> manejador) = 0;
};

} // namespace tinda::plataforma
