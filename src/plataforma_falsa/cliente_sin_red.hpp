#pragma once

// Un cliente HTTP sin red, para las pruebas que arrancan la aplicación sin descargar nada.

#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::falsa {

// Crea clientes con los que cada petición queda sin respuesta.
plataforma::FabricaClienteHttp fabrica_sin_red();

// La deja en el estado compartido de la aplicación, donde la busca preparar, con la regla de
// hilo de sus clientes comprobada (como arrancar).
void registrar_fabrica_sin_red(plataforma::Aplicacion& app);

} // namespace tinda::falsa
