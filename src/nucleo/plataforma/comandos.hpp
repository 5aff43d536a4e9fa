#pragma once

// Las órdenes de la página tal como las lleva el backend: la petición que traduce del motor,
// la respuesta que devuelve y quien las decide, que le da el núcleo al arrancar.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tinda::plataforma {

class Aplicacion;

struct Peticion {
    std::string metodo;
    std::optional<std::string> origen; // cabecera Origin, tal cual
    std::string ruta;                  // ruta de la URL: "/tinda_version", "/__armazon/arrastrar"
    std::string ventana;               // etiqueta de la ventana que llama; "" si no es nuestra
    std::string cuerpo;
};

struct Respuesta {
    int estado = 200;
    std::string cuerpo = "null"; // JSON
    // Access-Control-Allow-Origin; una negativa no lo lleva, así la página no lee nada.
    std::optional<std::string> permitir_origen;
};

using Responder = std::function<void(Respuesta)>;

// Lo más que se lee del cuerpo de una petición. El backend lee como mucho un byte más, sin
// detener el hilo principal, y atender contesta 413 si pasa.
inline constexpr std::size_t max_cuerpo = 1024 * 1024;

// Quien decide las órdenes; el backend solo traduce. Ambas en el hilo principal.
struct ManejadorComandos {
    // Lo que se decide sin el cuerpo: la negativa, o nada si merece la pena leerlo. El
    // backend lo pregunta antes de leer.
    std::function<std::optional<Respuesta>(Aplicacion&, const Peticion&)> rechazo_previo;
    // Atiende la petición ya leída. responder se llama una sola vez, en el hilo principal:
    // enseguida o más tarde.
    std::function<void(Aplicacion&, const Peticion&, Responder)> atender;
};

} // namespace tinda::plataforma
