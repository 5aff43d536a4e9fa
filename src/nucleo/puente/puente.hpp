#pragma once

// El puente entre la página y el programa: peticiones POST al esquema propio en el host
// "ipc", con un Origin que pone el motor y la página no puede falsificar. Aquí se decide
// todo; el backend solo traduce la petición y la respuesta.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/comandos.hpp"

namespace tinda::puente {

// Los tipos de la interfaz, con nombre corto aquí.
using plataforma::max_cuerpo;
using plataforma::Peticion;
using plataforma::Responder;
using plataforma::Respuesta;

// Cuántas llamadas admitidas pueden esperar respuesta a la vez (las que van a un trabajador o
// esperan al usuario); las demás contestan 429.
inline constexpr std::size_t max_llamadas_en_curso = 32;

// Lo que se decide sin los argumentos (método, Origin, ventana, comando y permiso): la negativa,
// o nada si merece la pena copiarlos. El backend lo pregunta antes.
std::optional<Respuesta> rechazo_previo(plataforma::Aplicacion& app, const Peticion& peticion);

// Atiende una petición en el hilo principal. responder se llama una sola vez, en el hilo
// principal: enseguida, o más tarde para los comandos que trabajan en segundo plano o esperan
// al usuario.
void atender(plataforma::Aplicacion& app, const Peticion& peticion, Responder responder);

// Las reglas de contenido de las vistas (ManejadorComandos::reglas_marcos): solo los documentos
// del contenido local o de un origen que alguna capacidad cubre mandan peticiones al puente.
std::string reglas_marcos(plataforma::Aplicacion& app);

// La API de la página (window.__TINDA__): el núcleo la pone en la configuración de cada
// ventana, que la inyecta al empezar cada documento del marco principal. Idempotente.
const std::string& guion_api_pagina();

} // namespace tinda::puente
