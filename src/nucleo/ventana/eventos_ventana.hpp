#pragma once

// Comportamiento de escritorio de "principal": cerrar la oculta (tras guardar su tamaño) y
// la página se entera del enfoque y de los cambios de "reducir transparencia".

#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::ventana {

// Registra el manejador en la ventana; transparencia_inicial es el valor leído al arrancar.
void registrar_eventos_ventana(plataforma::Aplicacion& app, plataforma::Ventana& principal,
                               bool transparencia_inicial);

} // namespace tinda::ventana
