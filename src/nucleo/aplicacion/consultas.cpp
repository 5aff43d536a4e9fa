/*
 * Answers the version and help questions from the command line alone, using the compiled identity
 * and without touching an application object.
 */
#include "nucleo/aplicacion/consultas.hpp"

#include <string_view>

#include "nucleo/comun/identidad.hpp"

namespace tinda::aplicacion {

std::optional<std::string> respuesta_sin_arrancar(int argc, const char* const* argv) {
    // With no first argument there is nothing to answer, and argv[1] must not be read as text.
    if (argc < 2 || argv[1] == nullptr)
        return std::nullopt;
    const auto& id = identidad();
    const std::string nombre(id.nombre_producto);
    // The match is exact and looks at the first argument alone: "--version x" is answered, "x
    // --version" is not.
    const std::string_view pregunta = argv[1];
    if (pregunta == "--version")
        return nombre + " " + std::string(id.version) + "\n";
    if (pregunta == "--help")
        return "Uso: tinda [ENLACE]\n"
               "Abre " +
               nombre + ". Con un enlace " + std::string(id.esquema_enlaces) +
               ":// abre lo que enlaza; si " + nombre +
               " ya está\nabierto, el enlace va a esa ventana.\n\n"
               "  --help     muestra esta ayuda y termina\n"
               "  --version  muestra la versión y termina\n";
    return std::nullopt;
}

} // namespace tinda::aplicacion
