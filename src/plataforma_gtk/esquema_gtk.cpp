#include "plataforma_gtk/esquema_gtk.hpp"

#include <exception>
#include <optional>
#include <string>

#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/contenido_local.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"

namespace tinda::gtk {

namespace {

void responder(WebKitURISchemeRequest* peticion, int estado, const std::string& cuerpo,
               const char* tipo, const std::optional<std::string>& permitir_origen) {
    GBytes* datos = g_bytes_new(cuerpo.data(), cuerpo.size());
    GInputStream* flujo = g_memory_input_stream_new_from_bytes(datos);
    g_bytes_unref(datos);
    WebKitURISchemeResponse* respuesta =
        webkit_uri_scheme_response_new(flujo, static_cast<gint64>(cuerpo.size()));
    g_object_unref(flujo);
    webkit_uri_scheme_response_set_status(respuesta, static_cast<guint>(estado), nullptr);
    webkit_uri_scheme_response_set_content_type(respuesta, tipo);
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabeceras, "Content-Type", tipo);
    soup_message_headers_append(cabeceras, "Cache-Control", "no-store");
    if (permitir_origen)
        soup_message_headers_append(cabeceras, "Access-Control-Allow-Origin",
                                    permitir_origen->c_str());
    webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
    webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
    g_object_unref(respuesta);
}

void no_encontrado(WebKitURISchemeRequest* peticion) {
    responder(peticion, 404, "no encontrado", "text/plain; charset=utf-8", std::nullopt);
}

// El cuerpo entero, o el texto del error de GIO.
Resultado<std::string> leer_cuerpo(WebKitURISchemeRequest* peticion) {
    GInputStream* flujo = webkit_uri_scheme_request_get_http_body(peticion);
    if (flujo == nullptr)
        return std::string();
    std::string cuerpo;
    char bloque[16384];
    GError* error = nullptr;
    for (;;) {
        const gssize leidos = g_input_stream_read(flujo, bloque, sizeof bloque, nullptr, &error);
        if (leidos <= 0)
            break;
        cuerpo.append(bloque, static_cast<std::size_t>(leidos));
    }
    g_object_unref(flujo);
    if (error != nullptr) {
        std::string texto = error->message;
        g_error_free(error);
        return fallo(texto);
    }
    return cuerpo;
}

void atender_local(WebKitURISchemeRequest* peticion) {
    const gchar* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    const gchar* ruta = webkit_uri_scheme_request_get_path(peticion);
    auto recurso = recurso_local(ruta != nullptr ? ruta : "/");
    if (!recurso || (metodo != nullptr && g_strcmp0(metodo, "GET") != 0)) {
        no_encontrado(peticion);
        return;
    }
    const std::string tipo(recurso->tipo_mime);
    responder(peticion, 200, recurso->datos, tipo.c_str(), std::nullopt);
}

void atender_ipc(AplicacionGtk& app, WebKitURISchemeRequest* peticion) {
    puente::Peticion p;
    const gchar* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    p.metodo = metodo != nullptr ? metodo : "";
    if (SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion))
        if (const char* origen = soup_message_headers_get_one(cabeceras, "Origin"))
            p.origen = origen;
    const gchar* ruta = webkit_uri_scheme_request_get_path(peticion);
    p.ruta = ruta != nullptr ? ruta : "";
    p.ventana = app.etiqueta_de(webkit_uri_scheme_request_get_web_view(peticion));
    auto cuerpo = leer_cuerpo(peticion);
    if (!cuerpo) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, cuerpo.error().c_str());
        webkit_uri_scheme_request_finish_error(peticion, error);
        g_error_free(error);
        return;
    }
    p.cuerpo = std::move(*cuerpo);
    // La respuesta puede llegar más tarde (comandos en segundo plano): la petición vive hasta
    // entonces. Terminarla con la página ya ida no hace daño.
    g_object_ref(peticion);
    puente::atender(app, p, [peticion](const puente::Respuesta& r) {
        responder(peticion, r.estado, r.cuerpo, "application/json", r.permitir_origen);
        g_object_unref(peticion);
    });
}

void al_pedir(WebKitURISchemeRequest* peticion, gpointer dato) {
    auto* enlace = static_cast<EnlaceEsquema*>(dato);
    try {
        if (enlace->app == nullptr) {
            no_encontrado(peticion);
            return;
        }
        const gchar* uri = webkit_uri_scheme_request_get_uri(peticion);
        auto url = Url::analizar(uri != nullptr ? uri : "");
        const std::string host = url ? url->hostname() : std::string();
        if (host == host_local)
            atender_local(peticion);
        else if (host == host_ipc)
            atender_ipc(*enlace->app, peticion);
        else
            no_encontrado(peticion);
    } catch (const std::exception& e) {
        // La petición ya pudo terminarse; solo se registra.
        registro::error(registro::lib, std::string("excepción en el esquema propio: ") + e.what());
    } catch (...) {
        registro::error(registro::lib, "excepción en el esquema propio");
    }
}

void soltar(gpointer dato) {
    delete static_cast<EnlaceEsquema*>(dato);
}

} // namespace

EnlaceEsquema* registrar_esquema(WebKitWebContext* contexto, AplicacionGtk& app) {
    auto* enlace = new EnlaceEsquema{&app};
    const std::string esquema(esquema_local);
    webkit_web_context_register_uri_scheme(contexto, esquema.c_str(), &al_pedir, enlace, &soltar);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
    return enlace;
}

} // namespace tinda::gtk
