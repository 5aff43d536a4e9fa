#pragma once

// El puente entre la página y el programa: peticiones POST al esquema propio en el host
// "ipc", con un Origin que pone el motor y la página no puede falsificar. Aquí se decide
// todo; el backend solo traduce la petición y la respuesta.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::puente {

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

// Lo que se decide sin el cuerpo (método, Origin, ventana, comando y permiso): la negativa, o
// nada si merece la pena leerlo. El backend lo pregunta antes de leer.
std::optional<Respuesta> rechazo_previo(plataforma::Aplicacion& app, const Peticion& peticion);

// Atiende una petición en el hilo principal. responder se llama una sola vez, en el hilo
// principal: enseguida, o más tarde para los comandos que trabajan en segundo plano o esperan
// al usuario.
void atender(plataforma::Aplicacion& app, const Peticion& peticion, Responder responder);

// La API de la página (window.__TINDA__), inyectada al empezar cada documento del marco
// principal en todas nuestras ventanas. Idempotente.
const std::string& guion_api_pagina();

// El guion que entrega un evento a la página. La carga es JSON escrito por nosotros en ASCII
// (Aplicacion::emitir, carga_descargas): ni comillas, ni U+2028, ni nada de lo que venga de
// la página puede volverse código.
std::string guion_evento(std::string_view evento, std::string_view carga_json);

} // namespace tinda::puente
