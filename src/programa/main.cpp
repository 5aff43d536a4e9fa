// Punto de entrada de `tinda`: el armazón GTK, el cliente HTTP de curl y el orden de
// arranque del núcleo.

#include "nucleo/aplicacion/ciclo.hpp"
#include "plataforma_gtk/armazon_gtk.hpp"
#include "red_curl/cliente_curl.hpp"

int main(int argc, char** argv) {
    tinda::gtk::ArmazonGtk armazon(argc, argv);
    return tinda::arrancar(armazon, tinda::descargas::fabrica_cliente_curl());
}
