#include "nucleo/plataforma/ejecutor.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nucleo/comun/registro.hpp"

namespace tinda::plataforma {

void Ejecutor::hilo_equivocado(std::string_view que) {
    const std::string linea = "fuera del hilo principal: " + std::string(que);
    registro::error(registro::lib, linea);
    registro::vaciar();
    // Por si el registro aún no escribe en ningún sitio.
    std::fprintf(stderr, "%s\n", linea.c_str());
    std::abort();
}

void comprobar_principal(Ejecutor& ejecutor, std::string_view que) {
    if (!ejecutor.en_hilo_principal())
        ejecutor.hilo_equivocado(que);
}

} // namespace tinda::plataforma
