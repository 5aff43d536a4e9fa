#pragma once

// La tabla de los 17 comandos de la página, con los cuerpos de cada facilidad.

#include "nucleo/puente/comando.hpp"

namespace tinda::aplicacion {

const puente::TablaComandos& tabla_comandos();

// La registra en el estado compartido de la aplicación, si no lo estaba ya.
void registrar_tabla_comandos(plataforma::Aplicacion& app);

} // namespace tinda::aplicacion
