#pragma once

// El constructor de la aplicación: arrancar() registra en él, en orden fijo, las
// facilidades, el manejador de comandos y la preparación, lo construye y corre el bucle.
// Todo en el hilo que será el principal; la preparación y los eventos llegan en él.

#include <functional>
#include <string>
#include <vector>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/comandos.hpp"

namespace tinda::plataforma {

using Preparacion = std::function<Resultado<void>(Aplicacion&)>;
using ManejadorEventosApp = std::function<void(Aplicacion&, EventoApp)>;
using SegundaInstancia = std::function<void(Aplicacion&, const std::vector<std::string>& argumentos,
                                            const std::string& carpeta)>;

class Armazon {
public:
    virtual ~Armazon() = default;

    virtual void registrar_instancia_unica(SegundaInstancia al_segundo_arranque) = 0;
    virtual void registrar_inicio_con_sesion() = 0;
    // Quien decide las órdenes que la página manda por el esquema propio.
    virtual void registrar_comandos(ManejadorComandos manejador) = 0;
    virtual void registrar_preparacion(Preparacion preparar) = 0;

    // Construye la aplicación; un error aquí es fatal.
    virtual Resultado<void> construir() = 0;
    // Corre el bucle de eventos; devuelve el estado de salida del proceso.
    virtual int ejecutar(ManejadorEventosApp al_evento) = 0;
};

} // namespace tinda::plataforma
