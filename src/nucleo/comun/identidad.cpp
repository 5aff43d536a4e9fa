/*
 * Exposes the values fixed at build time and derives the update manifest's address from them,
 * besides checking the web origin and whether fake capture is allowed.
 */
#include "nucleo/comun/identidad.hpp"

#include "configuracion_compilada.hpp"

namespace tinda {

const Identidad& identidad() {
    // Initialised by position, so the order must follow the fields of Identidad; it is built once,
    // on the first call.
    static const Identidad id{compilado::nombre_producto,      compilado::version,
                              compilado::id_paquete,           "tinda",
                              compilado::host_actualizaciones, compilado::clave_actualizador};
    return id;
}

std::string_view origen_web_compilado() {
    return compilado::origen_web;
}

std::string url_manifiesto_actualizaciones() {
    // http solo en la compilación de prueba local; el actualizador lo limita a 127.0.0.1.
    const char* esquema = compilado::actualizador_http_local ? "http://" : "https://";
    return esquema + std::string(identidad().host_actualizaciones) + "/desktop/linux/latest.json";
}

Resultado<Url> analizar_origen_web(std::string_view texto) {
    auto url = Url::analizar(texto);
    if (!url)
        return fallo("CORVEL_WEB_URL no es una URL válida: " + url.error());
    return url;
}

std::string patron_remoto(const Url& origen) {
    return origen.origen().serializar() + "/*";
}

bool captura_falsa_permitida(const Url& origen_web, const char* variable) {
    // Null is ruled out before building the string_view, which would read through it; "true" or
    // "01" do not count.
    if (variable == nullptr || std::string_view(variable) != "1")
        return false;
    // The IPv6 loopback is compared with its brackets.
    const auto host = origen_web.hostname();
    return origen_web.esquema() == "http" &&
           (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
}

} // namespace tinda
