#pragma once

// Avisos nativos del escritorio, vistos desde el núcleo. El backend habla con el servicio
// de avisos del sistema; las reglas (textos, destinos, hilos, cuándo pedir permiso) son del
// núcleo.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "nucleo/comun/resultado.hpp"

namespace tinda::plataforma {

struct AvisoNativo {
    std::string titulo;
    std::string cuerpo;
    std::string hilo;                   // agrupación; el servidor puede no usarla
    std::optional<std::string> destino; // lo que se devuelve al pulsar el aviso
    bool sonido = true;
};

// El permiso de avisos de esta aplicación, tal como lo lleva el sistema.
enum class EstadoPermiso { Concedido, Denegado, SinDecidir };
// Por qué una pregunta por el permiso se queda sin estado.
enum class SinEstadoPermiso { SinServicio, SinRespuesta };
using RespuestaPermisoAvisos = tl::expected<EstadoPermiso, SinEstadoPermiso>;

class Avisos {
public:
    virtual ~Avisos() = default;
    // ¿Puede esta aplicación usar los avisos del sistema? Sin esto no se publica ni se
    // pregunta nada. Cualquier hilo; no bloquea más que una comprobación local.
    virtual bool disponibles() = 0;
    // Entrega el aviso sin esperar a que se muestre. Cualquier hilo. El error es el texto de
    // la plataforma; un rechazo posterior del servidor solo se registra.
    virtual Resultado<void> publicar(const AvisoNativo& aviso) = 0;
    // El permiso que tiene ahora la aplicación, esperando como mucho el límite. Bloquea: solo
    // en un trabajador.
    virtual RespuestaPermisoAvisos consultar_permiso(std::chrono::milliseconds limite) = 0;
    // Pide el permiso al usuario (el sistema hace su pregunta) y da lo que quedó decidido,
    // esperando como mucho el límite. El núcleo solo lo pide si la consulta dijo SinDecidir.
    // Bloquea: solo en un trabajador.
    virtual RespuestaPermisoAvisos pedir_permiso(std::chrono::milliseconds limite) = 0;
    // Quién recibe las pulsaciones (en el hilo principal), con el destino del aviso pulsado.
    // Cualquier hilo; el último sustituye al anterior.
    virtual void al_pulsar(std::function<void(std::optional<std::string> destino)> manejador) = 0;
};

} // namespace tinda::plataforma
