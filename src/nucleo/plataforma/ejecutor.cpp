/*
 * Turns a call made on the wrong thread into a message naming the broken rule and the method. Both
 * checks ask en_hilo_principal and, on a mismatch, call the virtual hilo_equivocado; this base
 * version ends the process, but an override may return, and then the checked call goes on.
 */
#include "nucleo/plataforma/ejecutor.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nucleo/comun/registro.hpp"

namespace tinda::plataforma {

std::string texto_hilo_equivocado(ReglaHilo regla, std::string_view que) {
    return (regla == ReglaHilo::SoloPrincipal ? "fuera del hilo principal: "
                                              : "bloquea el hilo principal: ") +
           std::string(que);
}

void Ejecutor::hilo_equivocado(ReglaHilo regla, std::string_view que) {
    const std::string linea = texto_hilo_equivocado(regla, que);
    registro::error(registro::lib, linea);
    // std::abort runs no destructors, so the log is flushed first.
    registro::vaciar();
    // Por si el registro aún no escribe en ningún sitio.
    std::fprintf(stderr, "%s\n", linea.c_str());
    std::abort();
}

void comprobar_principal(Ejecutor& ejecutor, std::string_view que) {
    if (!ejecutor.en_hilo_principal())
        ejecutor.hilo_equivocado(ReglaHilo::SoloPrincipal, que);
}

void comprobar_trabajador(Ejecutor& ejecutor, std::string_view que) {
    if (ejecutor.en_hilo_principal())
        ejecutor.hilo_equivocado(ReglaHilo::SoloTrabajador, que);
}

} // namespace tinda::plataforma
