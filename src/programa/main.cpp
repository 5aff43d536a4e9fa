// Punto de entrada de `tinda`. Hasta que llegue la ventana, muestra la identidad y la
// configuración resuelta y termina.

#include <iostream>

#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/aplicacion/configuracion.hpp"
#include "nucleo/comun/carpetas.hpp"
#include "nucleo/comun/registro.hpp"

int main() {
    using namespace tinda;
    const auto& id = identidad();
    auto carpeta_reg = carpeta_registros(entorno_del_proceso, id.id_paquete);
    if (auto r = registro::iniciar(carpeta_reg); !r)
        registro::fatal("error al arrancar Tinda: " + r.error());
    auto origen = analizar_origen_web(origen_web_compilado());
    if (!origen)
        registro::fatal(origen.error());
    auto ruta = ruta_ajustes(carpeta_configuracion(entorno_del_proceso, id.id_paquete));
    std::cout << id.nombre_producto << ' ' << id.version << '\n'
              << "identificador: " << id.id_paquete << '\n'
              << "origen web: " << origen->href() << '\n'
              << "patrón remoto: " << patron_remoto(*origen) << '\n'
              << "ajustes: " << (ruta ? ruta->string() : "(sin carpeta)") << '\n'
              << "registros: " << (carpeta_reg ? carpeta_reg->string() : "(sin carpeta)") << '\n'
              << escribir_ajustes(cargar_ajustes(ruta)) << '\n';
    registro::vaciar();
    return 0;
}
