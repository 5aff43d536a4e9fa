// Escribe el lanzador .desktop del programa. Lo llama scripts/instalar_escritorio.sh: así la
// línea Exec sale del mismo escritor (probado contra GLib) que la entrada de autoarranque, y
// no de un sed que no sabe de sus escapes.
// Uso: tinda-lanzador <ruta absoluta del ejecutable> <archivo .desktop que escribir>

#include <cstdio>
#include <string>

#include "linux/inicio_sesion.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/identidad.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s <ejecutable> <archivo .desktop>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path ejecutable = argv[1];
    if (!ejecutable.is_absolute()) {
        std::fprintf(stderr, "la ruta del programa ha de ser absoluta: %s\n", argv[1]);
        return 2;
    }
    const auto& id = tinda::identidad();
    auto entrada =
        tinda::entrada_lanzador(ejecutable, id.nombre_producto, id.id_paquete, id.esquema_enlaces);
    if (!entrada) {
        std::fprintf(stderr, "%s\n", entrada.error().c_str());
        return 1;
    }
    if (auto r = tinda::escribir_archivo_atomico(argv[2], *entrada); !r) {
        std::fprintf(stderr, "%s: %s\n", argv[2], r.error().c_str());
        return 1;
    }
    return 0;
}
