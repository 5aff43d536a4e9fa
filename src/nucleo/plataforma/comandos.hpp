#pragma once

// Las órdenes de la página tal como las lleva el backend: la petición que traduce del motor,
// la respuesta que devuelve y quien las decide, que le da el núcleo al arrancar.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tinda::plataforma {

class Aplicacion;

struct Peticion {
    std::string metodo;
    std::optional<std::string> origen; // cabecera Origin, tal cual
    std::string ruta;                  // ruta de la URL: "/tinda_version", "/__armazon/arrastrar"
    std::string ventana;               // etiqueta de la ventana que llama; "" si no es nuestra
    // Los argumentos JSON, de la cabecera cabecera_argumentos; nada si no vino. El cuerpo no
    // se lee: WebKitGTK (2.50) se cae al leer uno que lleve un Blob, y nada de la petición
    // dice si lo lleva.
    std::optional<std::string> argumentos;
};

struct Respuesta {
    int estado = 200;
    std::string cuerpo = "null"; // JSON
    // Access-Control-Allow-Origin; una negativa no lo lleva, así la página no lee nada.
    std::optional<std::string> permitir_origen;
};

using Responder = std::function<void(Respuesta)>;

// La cabecera en que la API de la página manda los argumentos (JSON en ASCII).
inline constexpr std::string_view cabecera_argumentos = "X-Tinda-Argumentos";

// Lo más que se admite de argumentos; atender contesta 413 si pasa. El backend copia como
// mucho un byte más.
inline constexpr std::size_t max_cuerpo = std::size_t{1024} * 1024;

// Quien decide las órdenes; el backend solo traduce. Ambas en el hilo principal.
struct ManejadorComandos {
    // Lo que se decide sin los argumentos: la negativa, o nada si merece la pena copiarlos.
    // El backend lo pregunta antes.
    std::function<std::optional<Respuesta>(Aplicacion&, const Peticion&)> rechazo_previo;
    // Atiende la petición ya leída. responder se llama una sola vez, en el hilo principal:
    // enseguida o más tarde.
    std::function<void(Aplicacion&, const Peticion&, Responder)> atender;
    // Reglas de bloqueo de contenido (el JSON de las listas de reglas de WebKit) para las
    // vistas: los marcos que no pueden llamar ni llegan a mandar la petición, así lo que
    // adjunten no se copia a este proceso. Vacío si no hay reglas.
    std::function<std::string(Aplicacion&)> reglas_marcos;
};

} // namespace tinda::plataforma
