// Punto de entrada de `tinda`: el armazón GTK, el cliente HTTP de curl y el orden de
// arranque del núcleo.

#include <cstdio>

#include "nucleo/aplicacion/ciclo.hpp"
#include "nucleo/aplicacion/consultas.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/armazon_gtk.hpp"
#include "red_curl/cliente_curl.hpp"

int main(int argc, char** argv) {
    tinda::registro::traza("main");
    // Antes de GTK y de la instancia única: --version y --help no abren pantalla ni llegan a
    // la copia que corra.
    if (auto texto = tinda::aplicacion::respuesta_sin_arrancar(argc, argv))
        return std::fputs(texto->c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    tinda::gtk::ArmazonGtk armazon(argc, argv);
    return tinda::aplicacion::arrancar(armazon, tinda::red_curl::fabrica_cliente_curl());
}
