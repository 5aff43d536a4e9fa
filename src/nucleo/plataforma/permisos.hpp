#pragma once

// Lo que la vista web pide al usuario (micrófono, cámara, pantalla y lo demás) tal como lo
// cuenta el backend, y la pregunta que el núcleo le manda enseñar. Decide el núcleo.

#include <string>

#include "nucleo/plataforma/ventana.hpp"

namespace tinda::plataforma {

enum class TipoPermiso {
    Microfono,
    Camara,
    MicrofonoYCamara,
    Pantalla,
    Geolocalizacion,
    Notificaciones,
    BloqueoPuntero,
    Midi,
    InfoDispositivos,
    Portapapeles,
    Otro, // un tipo que el motor añada después: se rechaza por su nombre
};

struct PeticionPermiso {
    std::string ventana; // etiqueta de la ventana que pide
    TipoPermiso tipo = TipoPermiso::Otro;
    std::string nombre_motor;         // el tipo del motor, para el registro (sobre todo con Otro)
    std::string documento;            // dirección del documento principal de la vista
    Marco marco = Marco::Desconocido; // hasta donde el motor lo dice
    // Solo con Pantalla: hay en el bus un portal del escritorio con ScreenCast (o la pantalla
    // falsa de las pruebas), con el que el motor enseña el selector del escritorio.
    bool hay_portal = false;
};

// Lo que una vista está capturando ahora (activo o silenciado cuenta como capturando).
struct EstadoCaptura {
    std::string ventana;
    bool microfono = false;
    bool camara = false;
    bool pantalla = false;
    bool alguna() const { return microfono || camara || pantalla; }
    bool operator==(const EstadoCaptura&) const = default;
};

// La pregunta, con los textos ya en el idioma de la interfaz. Denegar es lo de por defecto.
struct PreguntaPermiso {
    std::string
        titulo_ventana; // el del diálogo, con el origen: se ve también en la barra de tareas
    std::string titulo;
    std::string texto;
    std::string detalle; // segunda línea; puede ir vacía
    std::string permitir;
    std::string denegar;
    std::string recordar; // la casilla "siempre"; vacío: sin casilla
};

struct RespuestaPermiso {
    bool permitir = false;
    bool recordar = false;
};

} // namespace tinda::plataforma
