// Punto de entrada de `tinda`: el armazón GTK y el orden de arranque del núcleo.

#include "nucleo/aplicacion/ciclo.hpp"
#include "plataforma_gtk/armazon_gtk.hpp"

int main(int argc, char** argv) {
    tinda::gtk::ArmazonGtk armazon(argc, argv);
    return tinda::arrancar(armazon);
}
