/*
 * Gives the rest of the program the values fixed at build time: its identity, the web origin, and
 * the addresses and patterns derived from them.
 */
#include "nucleo/aplicacion/configuracion.hpp"

#include "configuracion_compilada.hpp"

namespace tinda {

// The values go in by position, so their order must follow the members of Identidad.
const Identidad& identidad() {
    static const Identidad id{compilado::nombre_producto, compilado::version,
                              compilado::id_paquete,      "tinda",
                              compilado::host_actualizaciones, compilado::clave_actualizador};
    return id;
}

std::string_view origen_web_compilado() { return compilado::origen_web; }

std::string url_manifiesto_actualizaciones() {
    return "https://" + std::string(identidad().host_actualizaciones) +
           "/desktop/macos/latest.json";
}

Resultado<Url> analizar_origen_web(std::string_view texto) {
    auto url = Url::analizar(texto);
    if (!url)
        return fallo("CORVEL_WEB_URL no es una URL válida: " + url.error());
    return url;
}

// Starts from the origin alone, so a path in the configured URL does not narrow the pattern.
std::string patron_remoto(const Url& origen) { return origen.origen().serializar() + "/*"; }

} // namespace tinda
