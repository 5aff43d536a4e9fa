#pragma once

// La columna del programa: el orden fijo de arranque, la preparación y los eventos de la
// aplicación.

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/armazon.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::aplicacion {

// Entrada del proceso: registra las facilidades en orden, construye y corre el bucle.
// Devuelve el estado de salida del proceso. La fábrica da los clientes HTTP de las descargas
// y del actualizador; queda en el estado compartido antes de preparar.
int arrancar(plataforma::Armazon& armazon, plataforma::FabricaClienteHttp fabrica);

// Una vez, en el hilo principal, con la aplicación construida y antes de sus eventos.
Resultado<void> preparar(plataforma::Aplicacion& app);

void al_evento(plataforma::Aplicacion& app, plataforma::EventoApp evento);

} // namespace tinda::aplicacion
