/*
 * Answers requests to the program's own URI scheme in a WebKitGTK context, choosing by host
 * between local resources, commands and the bytes of delivered files. registrar_esquema hangs an
 * EnlaceEsquema on the context, and the other entry points find it there, so it has to run first.
 * That link carries the application, the deliveries and the compiled content filter, and is
 * counted because a filter compilation can outlast the scheme registration. Content managers that
 * ask for the filter before it is ready wait in the link until al_compilar hands it out.
 */
#include "plataforma_gtk/esquema_gtk.hpp"

#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include <gio/gunixinputstream.h>

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/comandos.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

void responder(WebKitURISchemeRequest* peticion, int estado, const std::string& cuerpo,
               const char* tipo, const std::optional<std::string>& permitir_origen) {
    // g_bytes_new copies the body, so the stream can still be read once this function has returned
    // and cuerpo is gone.
    g_autoptr(GBytes) datos = g_bytes_new(cuerpo.data(), cuerpo.size());
    g_autoptr(GInputStream) flujo = g_memory_input_stream_new_from_bytes(datos);
    g_autoptr(WebKitURISchemeResponse) respuesta =
        webkit_uri_scheme_response_new(flujo, static_cast<gint64>(cuerpo.size()));
    webkit_uri_scheme_response_set_status(respuesta, static_cast<guint>(estado), nullptr);
    webkit_uri_scheme_response_set_content_type(respuesta, tipo);
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabeceras, "Content-Type", tipo);
    soup_message_headers_append(cabeceras, "Cache-Control", "no-store");
    // Without this header a page of another origin cannot read the answer through CORS; local
    // resources and 404s go out without it.
    if (permitir_origen)
        soup_message_headers_append(cabeceras, "Access-Control-Allow-Origin",
                                    permitir_origen->c_str());
    // The response takes ownership of cabeceras, which is why they have no g_autoptr and must not
    // be freed here.
    webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
    webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
}

void no_encontrado(WebKitURISchemeRequest* peticion) {
    responder(peticion, 404, "no encontrado", "text/plain; charset=utf-8", std::nullopt);
}

void atender_local(WebKitURISchemeRequest* peticion) {
    const gchar* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    const gchar* ruta = webkit_uri_scheme_request_get_path(peticion);
    auto recurso = recurso_local(ruta != nullptr ? ruta : "/");
    // A null method passes as GET. Another method, such as POST, gets the same 404 as a path with
    // no resource.
    if (!recurso || (metodo != nullptr && g_strcmp0(metodo, "GET") != 0)) {
        no_encontrado(peticion);
        return;
    }
    const std::string tipo(recurso->tipo_mime);
    registro::traza("local", ruta != nullptr ? ruta : "/");
    responder(peticion, 200, recurso->datos, tipo.c_str(), std::nullopt);
}

// Key under which the link is stored in the context's object data; registrar_esquema writes it,
// entregas_de and poner_reglas_puente read it.
constexpr char clave_enlace[] = "tinda-enlace-esquema";

// Gives back one use and destroys the link with the last one. The count starts at 1 for the scheme
// registration and rises to 2 during a compilation, so whichever ends later frees it. Managers
// still waiting hold a reference taken in poner_reglas_puente, which is returned here.
void soltar_enlace(EnlaceEsquema* enlace) {
    if (--enlace->usos > 0)
        return;
    if (enlace->reglas != nullptr)
        webkit_user_content_filter_unref(enlace->reglas);
    for (auto* contenido : enlace->esperando)
        g_object_unref(contenido);
    delete enlace;
}

void responder_orden(WebKitURISchemeRequest* peticion, const plataforma::Respuesta& r) {
    responder(peticion, r.estado, r.cuerpo, "application/json", r.permitir_origen);
}

// Los argumentos llegan en una cabecera y el cuerpo no se lee nunca: no hay lectura segura de
// uno que lleve un Blob (webkit_uri_scheme_request_get_http_body resuelve el Blob con un
// registro que en este proceso no existe y se cae), y la petición se ve igual con él que sin
// él. Se atiende en el acto, en orden de llegada.
void atender_ipc(AplicacionGtk& app, WebKitURISchemeRequest* peticion) {
    const auto& comandos = app.comandos();
    // Both callbacks are needed: the first can refuse a call before its arguments are copied, the
    // second carries it out.
    if (!comandos.rechazo_previo || !comandos.atender)
        return no_encontrado(peticion);
    plataforma::Peticion p;
    const gchar* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    p.metodo = metodo != nullptr ? metodo : "";
    SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion);
    if (cabeceras != nullptr)
        if (const char* origen = soup_message_headers_get_one(cabeceras, "Origin"))
            p.origen = origen;
    const gchar* ruta = webkit_uri_scheme_request_get_path(peticion);
    p.ruta = ruta != nullptr ? ruta : "";
    // The window comes from the web view that WebKit ties to the request, not from anything the
    // page wrote in it.
    p.ventana = app.etiqueta_de(webkit_uri_scheme_request_get_web_view(peticion));
    // Quien no puede llamar no hace copiar nada.
    if (auto negativa = comandos.rechazo_previo(app, p))
        return responder_orden(peticion, *negativa);
    const std::string nombre(plataforma::cabecera_argumentos);
    // The copy stops one byte past max_cuerpo, so a huge header is not copied whole yet still
    // shows as too long: with a limit of 10, a 50-byte header leaves 11 bytes.
    if (cabeceras != nullptr)
        if (const char* args = soup_message_headers_get_one(cabeceras, nombre.c_str()))
            p.argumentos = std::string(args, strnlen(args, plataforma::max_cuerpo + 1));

    // La respuesta puede llegar más tarde (comandos en segundo plano o que esperan al
    // usuario): la petición vive hasta entonces. Terminarla con la página ya ida no hace daño.
    g_object_ref(peticion);
    // The callback finishes the request and returns the reference taken above, so it has to be
    // called exactly once: without a call the request leaks, and a second call would use a
    // reference already given back.
    comandos.atender(app, p, [peticion](const plataforma::Respuesta& r) {
        responder_orden(peticion, r);
        g_object_unref(peticion);
    });
}

// Los bytes de un archivo soltado o pegado: quién puede leerlo lo dice el núcleo. El archivo
// se lee a trozos desde el descriptor abierto al soltarlo, fuera del hilo de la interfaz (el
// flujo no es sondeable y GIO lo lee en su hilo).
void atender_entrega(EnlaceEsquema& enlace, WebKitURISchemeRequest* peticion) {
    plataforma::PeticionEntrega p;
    const gchar* metodo = webkit_uri_scheme_request_get_http_method(peticion);
    p.metodo = metodo != nullptr ? metodo : "";
    if (SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion))
        if (const char* origen = soup_message_headers_get_one(cabeceras, "Origin"))
            p.origen = origen;
    const gchar* ruta = webkit_uri_scheme_request_get_path(peticion);
    p.ruta = ruta != nullptr ? ruta : "";
    p.ventana = enlace.app->etiqueta_de(webkit_uri_scheme_request_get_web_view(peticion));
    // The decision rests on method, origin, path, window and the current time, so p must be filled
    // in before this call.
    auto servido = enlace.entregas.tomar(p, enlace.app->reloj().ahora());
    // A refusal carries the status chosen by tomar, an empty body and no permitted origin; the log
    // names the requesting origin, or "nadie" if there was none.
    if (!servido.archivo) {
        registro::aviso(registro::lib, "archivo entregado no servido (" +
                                           std::to_string(servido.estado) + ") a " +
                                           p.origen.value_or("nadie"));
        return responder(peticion, servido.estado, "", "text/plain", std::nullopt);
    }
    auto& a = *servido.archivo;
    g_autoptr(GInputStream) flujo = nullptr;
    // For an open file the announced length is the recorded tamano, not measured again here; for
    // bytes in memory it is replaced below by the size of the buffer.
    gint64 largo = static_cast<gint64>(a.tamano);
    if (a.descriptor.fd() >= 0) {
        // TRUE makes the stream close the descriptor when it is done, so soltar() has to hand it
        // over rather than lend it; otherwise it would be closed twice.
        flujo = g_unix_input_stream_new(a.descriptor.soltar(), TRUE);
    } else {
        largo = static_cast<gint64>(a.bytes.size());
        // Copied because servido dies on return, while WebKit may still be reading the stream.
        g_autoptr(GBytes) datos = g_bytes_new(a.bytes.data(), a.bytes.size());
        flujo = g_memory_input_stream_new_from_bytes(datos);
    }
    g_autoptr(WebKitURISchemeResponse) respuesta = webkit_uri_scheme_response_new(flujo, largo);
    webkit_uri_scheme_response_set_status(respuesta, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(respuesta, a.tipo.c_str());
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabeceras, "Content-Type", a.tipo.c_str());
    soup_message_headers_append(cabeceras, "Cache-Control", "no-store");
    soup_message_headers_append(cabeceras, "Access-Control-Allow-Origin",
                                servido.permitir_origen->c_str());
    webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
    webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
}

// WebKit calls this from C code, which an exception must not cross, so whatever the handlers throw
// stops here.
void al_pedir(WebKitURISchemeRequest* peticion, gpointer dato) {
    auto* enlace = static_cast<EnlaceEsquema*>(dato);
    try {
        // The link can exist with no application behind it; the handlers below dereference app, so
        // this test has to come first.
        if (enlace->app == nullptr) {
            no_encontrado(peticion);
            return;
        }
        const gchar* uri = webkit_uri_scheme_request_get_uri(peticion);
        // An address that does not parse leaves host empty, matches none of the handlers and ends
        // in the 404.
        auto url = Url::analizar(uri != nullptr ? uri : "");
        const std::string host = url ? url->hostname() : std::string();
        if (host == host_local)
            atender_local(peticion);
        else if (host == host_ipc)
            atender_ipc(*enlace->app, peticion);
        else if (host == plataforma::host_entregas)
            atender_entrega(*enlace, peticion);
        else
            no_encontrado(peticion);
    } catch (const std::exception& e) {
        // La petición ya pudo terminarse; solo se registra.
        registro::error(registro::lib, std::string("excepción en el esquema propio: ") + e.what());
    } catch (...) {
        registro::error(registro::lib, "excepción en el esquema propio");
    }
}

// Destroy function of the scheme registration: it returns the use with which the link was created.
void soltar(gpointer dato) {
    soltar_enlace(static_cast<EnlaceEsquema*>(dato));
}

// Empties the waiting list, with or without a filter: if reglas is null the managers are released
// and go on without rules. Clearing the list keeps soltar_enlace from releasing the same
// references again.
void dar_reglas(EnlaceEsquema* enlace) {
    for (auto* contenido : enlace->esperando) {
        if (enlace->reglas != nullptr)
            webkit_user_content_manager_add_filter(contenido, enlace->reglas);
        g_object_unref(contenido);
    }
    enlace->esperando.clear();
}

void al_compilar(GObject* almacen, GAsyncResult* resultado, gpointer dato) {
    auto* enlace = static_cast<EnlaceEsquema*>(dato);
    g_autoptr(GError) error = nullptr;
    // The filter returned here is owned by the link, which releases it in soltar_enlace; on
    // failure it is null and error says why.
    enlace->reglas = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(almacen), resultado, &error);
    // Lowered on failure too, so a later call to poner_reglas_puente can start another
    // compilation.
    enlace->compilando = false;
    if (enlace->reglas == nullptr)
        registro::error(registro::lib,
                        texto_gerror(error, "reglas de contenido del puente", "no se compilaron"));
    registro::traza("reglas");
    dar_reglas(enlace);
    // Comes last because it may delete the link, if the scheme registration was dropped while the
    // rules were compiling.
    soltar_enlace(enlace);
}

} // namespace

EnlaceEsquema* registrar_esquema(WebKitWebContext* contexto, AplicacionGtk& app) {
    // The initial use, 1, belongs to the scheme registration and is returned through soltar. The
    // caller gets a pointer without a use of its own.
    auto* enlace = new EnlaceEsquema{&app, 1, nullptr, false, {}, {}};
    g_object_set_data(G_OBJECT(contexto), clave_enlace, enlace);
    const std::string esquema(esquema_local);
    webkit_web_context_register_uri_scheme(contexto, esquema.c_str(), &al_pedir, enlace, &soltar);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
    // Secure keeps an https page's requests to the scheme from being blocked as mixed content;
    // CORS-enabled lets pages of other origins send them, with the response headers deciding who
    // reads the answer.
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
    return enlace;
}

// Returns null if the context has no link or the link has no application. The result points inside
// the link, so it must not be kept beyond the link's life.
plataforma::Entregas* entregas_de(WebKitWebContext* contexto) {
    auto* enlace = static_cast<EnlaceEsquema*>(g_object_get_data(G_OBJECT(contexto), clave_enlace));
    if (enlace == nullptr || enlace->app == nullptr)
        return nullptr;
    return &enlace->entregas;
}

// Adds the filter at once if it is compiled; otherwise the manager waits, and the first to wait
// starts the compilation. If three arrive before it ends, there is one compilation and al_compilar
// serves all three.
void poner_reglas_puente(WebKitWebContext* contexto, WebKitUserContentManager* contenido) {
    auto* enlace = static_cast<EnlaceEsquema*>(g_object_get_data(G_OBJECT(contexto), clave_enlace));
    if (enlace == nullptr || enlace->app == nullptr)
        return;
    if (enlace->reglas != nullptr) {
        webkit_user_content_manager_add_filter(contenido, enlace->reglas);
        return;
    }
    // The reference keeps the manager alive until dar_reglas or soltar_enlace returns it. It joins
    // the list before the compilando test, so one that arrives in the middle of a compilation is
    // served as well.
    g_object_ref(contenido);
    enlace->esperando.push_back(contenido);
    if (enlace->compilando)
        return;
    const auto& reglas = enlace->app->comandos().reglas_marcos;
    const std::string fuente = reglas ? reglas(*enlace->app) : std::string();
    // Se compilan en la caché de los datos del sitio; una sesión efímera no tiene dónde.
    const gchar* cache = webkit_website_data_manager_get_base_cache_directory(
        webkit_web_context_get_website_data_manager(contexto));
    if (fuente.empty() || cache == nullptr) {
        if (!fuente.empty())
            registro::aviso(registro::lib, "reglas de contenido del puente: sin carpeta de caché");
        // With nothing to compile, or nowhere to store it, reglas is still null, so this only
        // releases the waiting managers.
        return dar_reglas(enlace);
    }
    g_autofree gchar* carpeta = g_build_filename(cache, "reglas", nullptr);
    g_autoptr(WebKitUserContentFilterStore) almacen = webkit_user_content_filter_store_new(carpeta);
    g_autoptr(GBytes) datos = g_bytes_new(fuente.data(), fuente.size());
    enlace->compilando = true;
    // A use for the pending operation, taken before it starts: al_compilar receives the bare
    // pointer and needs the link alive even if the context has dropped the scheme by then.
    ++enlace->usos;
    webkit_user_content_filter_store_save(almacen, "puente", datos, nullptr, &al_compilar, enlace);
}

} // namespace tinda::gtk
