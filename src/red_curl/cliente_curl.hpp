#pragma once

// El cliente HTTP de verdad, sobre libcurl. El núcleo no lo ve: el programa le pasa
// fabrica_cliente_curl al arrancar.

#include <memory>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::red_curl {

// Conexión en 20 s como mucho, hasta 10 redirecciones, sin plazo total ni de lectura salvo los
// de las opciones. Un cliente que no puede poner sus límites no se crea. El error es el texto
// del cliente.
Resultado<std::shared_ptr<plataforma::ClienteHttp>>
crear_cliente_http(const plataforma::OpcionesHttp& opciones);
// Sin límites de tamaño ni de velocidad, http y https.
Resultado<std::shared_ptr<plataforma::ClienteHttp>> crear_cliente_http();
// El mismo, pero solo https, también en las redirecciones.
Resultado<std::shared_ptr<plataforma::ClienteHttp>> crear_cliente_http_solo_https();

// crear_cliente_http como fábrica del núcleo.
plataforma::FabricaClienteHttp fabrica_cliente_curl();

} // namespace tinda::red_curl
