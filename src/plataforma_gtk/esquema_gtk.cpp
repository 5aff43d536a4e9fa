#include "plataforma_gtk/esquema_gtk.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/comandos.hpp"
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

void soltar_enlace(EnlaceEsquema* enlace) {
    if (--enlace->usos == 0)
        delete enlace;
}

void responder_orden(WebKitURISchemeRequest* peticion, const plataforma::Respuesta& r) {
    responder(peticion, r.estado, r.cuerpo, "application/json", r.permitir_origen);
}

} // namespace

// Una orden admitida mientras se lee su cuerpo.
struct OrdenEnCurso {
    WebKitURISchemeRequest* peticion = nullptr; // referencia propia
    GInputStream* flujo = nullptr;              // referencia propia; nulo sin cuerpo
    plataforma::Peticion datos;
    std::optional<std::string> error; // de la lectura
    bool leida = false;

    ~OrdenEnCurso() {
        if (flujo != nullptr)
            g_object_unref(flujo);
        g_object_unref(peticion);
    }
};

namespace {

// Atiende, en orden de llegada, las órdenes de la cabeza de la cola cuyo cuerpo ya se leyó.
void despachar(EnlaceEsquema* enlace) {
    int atendidas = 0;
    while (!enlace->cola.empty() && enlace->cola.front()->leida) {
        ++atendidas;
        auto orden = std::move(enlace->cola.front());
        enlace->cola.pop_front();
        if (enlace->app == nullptr || !enlace->app->comandos().atender) {
            no_encontrado(orden->peticion);
        } else if (orden->error) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, orden->error->c_str());
            webkit_uri_scheme_request_finish_error(orden->peticion, error);
            g_error_free(error);
        } else {
            // La respuesta puede llegar más tarde (comandos en segundo plano o que esperan al
            // usuario): la petición vive hasta entonces. Terminarla con la página ya ida no
            // hace daño.
            WebKitURISchemeRequest* peticion = orden->peticion;
            g_object_ref(peticion);
            enlace->app->comandos().atender(*enlace->app, orden->datos,
                                            [peticion](const plataforma::Respuesta& r) {
                                                responder_orden(peticion, r);
                                                g_object_unref(peticion);
                                            });
        }
    }
    // Al final: la última suelta puede liberar el enlace.
    for (; atendidas > 0; --atendidas)
        soltar_enlace(enlace);
}

struct Lectura {
    EnlaceEsquema* enlace;
    std::shared_ptr<OrdenEnCurso> orden;
};

void leer_trozo(Lectura* lectura);

// El cuerpo se lee por trozos fuera del hilo principal (GIO lo hace en su grupo de hilos)
// y se deja de leer en cuanto pasa del máximo: atender contestará 413.
void al_leer_trozo(GObject* flujo, GAsyncResult* resultado, gpointer dato) {
    std::unique_ptr<Lectura> lectura(static_cast<Lectura*>(dato));
    auto& orden = *lectura->orden;
    GError* error = nullptr;
    GBytes* trozo = g_input_stream_read_bytes_finish(G_INPUT_STREAM(flujo), resultado, &error);
    try {
        if (trozo == nullptr) {
            orden.error = error != nullptr ? error->message : "no se pudo leer el cuerpo";
            g_clear_error(&error);
            orden.leida = true;
        } else {
            gsize n = 0;
            const auto* datos = static_cast<const char*>(g_bytes_get_data(trozo, &n));
            orden.datos.cuerpo.append(datos, n);
            g_bytes_unref(trozo);
            orden.leida = n == 0 || orden.datos.cuerpo.size() > plataforma::max_cuerpo;
        }
        if (!orden.leida)
            return leer_trozo(lectura.release());
        despachar(lectura->enlace);
    } catch (const std::exception& e) {
        registro::error(registro::lib, std::string("excepción en el esquema propio: ") + e.what());
    }
}

void leer_trozo(Lectura* lectura) {
    const std::size_t falta = plataforma::max_cuerpo + 1 - lectura->orden->datos.cuerpo.size();
    g_input_stream_read_bytes_async(lectura->orden->flujo, std::min<std::size_t>(falta, 65536),
                                    G_PRIORITY_DEFAULT, nullptr, &al_leer_trozo, lectura);
}

void atender_ipc(EnlaceEsquema* enlace, WebKitURISchemeRequest* peticion) {
    AplicacionGtk& app = *enlace->app;
    const auto& comandos = app.comandos();
    if (!comandos.rechazo_previo || !comandos.atender)
        return no_encontrado(peticion);
    plataforma::Peticion p;
    const gchar* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    p.metodo = metodo != nullptr ? metodo : "";
    if (SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion))
        if (const char* origen = soup_message_headers_get_one(cabeceras, "Origin"))
            p.origen = origen;
    const gchar* ruta = webkit_uri_scheme_request_get_path(peticion);
    p.ruta = ruta != nullptr ? ruta : "";
    p.ventana = app.etiqueta_de(webkit_uri_scheme_request_get_web_view(peticion));
    // Quien no puede llamar no hace leer nada.
    if (auto negativa = comandos.rechazo_previo(app, p))
        return responder_orden(peticion, *negativa);

    auto orden = std::make_shared<OrdenEnCurso>();
    g_object_ref(peticion);
    orden->peticion = peticion;
    orden->datos = std::move(p);
    orden->flujo = webkit_uri_scheme_request_get_http_body(peticion);
    orden->leida = orden->flujo == nullptr;
    enlace->cola.push_back(orden);
    ++enlace->usos;
    if (orden->leida)
        return despachar(enlace);
    leer_trozo(new Lectura{enlace, orden});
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
            atender_ipc(enlace, peticion);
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
    soltar_enlace(static_cast<EnlaceEsquema*>(dato));
}

} // namespace

EnlaceEsquema* registrar_esquema(WebKitWebContext* contexto, AplicacionGtk& app) {
    auto* enlace = new EnlaceEsquema{&app, {}, 1};
    const std::string esquema(esquema_local);
    webkit_web_context_register_uri_scheme(contexto, esquema.c_str(), &al_pedir, enlace, &soltar);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
    return enlace;
}

} // namespace tinda::gtk
