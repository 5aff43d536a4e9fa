// La vista web de la ventana: lo que se le manda (cargar, zoom, guiones, edición) y lo que
// cuenta (título, navegaciones, ventanas nuevas). Cuándo preguntar al núcleo lo dice
// decidir_accion; aquí se traduce a las decisiones de WebKit.

#include "plataforma_gtk/ventana_gtk.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/decision_accion.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

void al_terminar_guion(GObject* vista, GAsyncResult* resultado, gpointer) {
    GError* error = nullptr;
    g_autoptr(JSCValue) valor =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
    (void)valor; // solo se libera: el valor que devuelve el guion no se usa
    // El resultado que no se puede pasar es el que pone ejecutar_guion: no es un fallo.
    if (g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
        g_clear_error(&error);
    if (error != nullptr)
        registro::aviso(registro::lib, texto_gerror(error, "no se pudo ejecutar un guion"));
}

void al_terminar_llamada(GObject* vista, GAsyncResult* resultado, gpointer datos) {
    std::unique_ptr<std::function<void()>> hecho(static_cast<std::function<void()>*>(datos));
    GError* error = nullptr;
    g_autoptr(JSCValue) valor = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(vista), resultado, &error);
    (void)valor; // solo se libera: la función no devuelve nada
    if (error != nullptr)
        registro::aviso(registro::lib, texto_gerror(error, "no se pudo entregar a la página"));
    if (hecho && *hecho)
        proteger(
            "call-async-javascript-function",
            [&hecho]() {
                (*hecho)();
                return 0;
            },
            0);
}

bool es_pagina_de_arranque(const gchar* uri) {
    return uri != nullptr && g_str_has_prefix(uri, url_pagina_de_arranque.data());
}

// Qué página es, para la traza del arranque: la de arranque o cualquier otra (la web).
const char* pagina_de(const gchar* uri) {
    return es_pagina_de_arranque(uri) ? "arranque" : "web";
}

void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent e, gpointer) {
    static constexpr const char* nombres[] = {"carga empieza", "carga redirige", "carga confirma",
                                              "carga termina"};
    const gchar* uri = webkit_web_view_get_uri(vista);
    if (e >= WEBKIT_LOAD_STARTED && e <= WEBKIT_LOAD_FINISHED)
        registro::traza(nombres[e], pagina_de(uri));
    // La web terminó de cargar (o falló): la ortografía ya no le quita el hilo a nadie.
    if (e == WEBKIT_LOAD_FINISHED && !es_pagina_de_arranque(uri))
        cargar_ortografia_pendiente(webkit_web_view_get_context(vista));
}

// Con el cuerpo entero, no al resolverse la promesa del fetch.
void al_terminar_recurso(WebKitWebResource*, gpointer) {
    registro::traza("comprobacion contestada");
}

std::optional<std::string> referer_de(WebKitURIRequest* peticion) {
    if (SoupMessageHeaders* cabeceras = webkit_uri_request_get_http_headers(peticion))
        if (const char* r = soup_message_headers_get_one(cabeceras, "Referer"))
            return std::string(r);
    return std::nullopt;
}

bool enlace_o_formulario(WebKitNavigationAction* accion) {
    const auto tipo = webkit_navigation_action_get_navigation_type(accion);
    return tipo == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
           tipo == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
           tipo == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
}

// La anotada más reciente de esa dirección: la última navegación es la que cuenta.
template <class Lista> auto ultima_de(Lista& lista, const std::string& url) {
    return std::find_if(lista.rbegin(), lista.rend(),
                        [&url](const auto& p) { return p.url == url; });
}

} // namespace

void VentanaGtk::conectar_vista() {
    g_signal_connect(vista_, "notify::title", G_CALLBACK(al_cambiar_titulo), this);
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(al_decidir), this);
    g_signal_connect(vista_, "load-failed", G_CALLBACK(al_fallar_carga), this);
    g_signal_connect(vista_, "load-changed", G_CALLBACK(al_cambiar_carga), nullptr);
    g_signal_connect(vista_, "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls), this);
    g_signal_connect(vista_, "resource-load-started", G_CALLBACK(al_empezar_recurso), this);
    g_signal_connect(vista_, "create", G_CALLBACK(al_crear), this);
    g_signal_connect(vista_, "web-process-terminated", G_CALLBACK(al_terminar_proceso), this);
    conectar_permisos();
}

void VentanaGtk::elegir_aceleracion() {
    // Sin GPU la composición acelerada rasteriza por software: memoria de más y nada a cambio,
    // salvo en la ventana que puede ser translúcida, cuyo fondo WebKit pinta opaco sin ella. Se
    // decide una vez, antes de la primera carga: la translucidez solo es posible si había
    // compositor al crear la ventana (el visual se elige entonces), y cambiar de política con el
    // proceso web arrancando dejó la vista vacía bajo Wayland.
    const auto& decision = app_.aceleracion();
    const bool acelerar =
        decision.forzada ? decision.acelerar : decision.acelerar || puede_transparentar();
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(vista_), acelerar ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

Resultado<void> VentanaGtk::cargar(const std::string& url) {
    if (auto r = viva(); !r)
        return r;
    webkit_web_view_load_uri(vista_, url.c_str());
    return {};
}

Resultado<void> VentanaGtk::recargar() {
    if (auto r = viva(); !r)
        return r;
    webkit_web_view_reload(vista_);
    return {};
}

void VentanaGtk::editar(const char* orden) {
    if (!destruida_)
        webkit_web_view_execute_editing_command(vista_, orden);
}

Resultado<std::string> VentanaGtk::url_actual() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    const gchar* uri = webkit_web_view_get_uri(vista_);
    if (uri == nullptr)
        return fallo("la vista no tiene dirección");
    return std::string(uri);
}

Resultado<void> VentanaGtk::poner_zoom(double factor) {
    if (auto r = viva(); !r)
        return r;
    if (!std::isfinite(factor) || factor <= 0)
        return fallo("zoom no válido");
    webkit_web_view_set_zoom_level(vista_, factor);
    return {};
}

Resultado<void> VentanaGtk::ejecutar_guion(const std::string& guion) {
    if (auto r = viva(); !r)
        return r;
    // El guion termina en una función, un valor que WebKit no pasa a este proceso: sin valor
    // que recibir, la interfaz no arranca JavaScriptCore (unos 3 MiB) para nada.
    std::string sin_resultado;
    sin_resultado.reserve(guion.size() + 16);
    sin_resultado.append(guion).append("\n;(() => {});");
    webkit_web_view_evaluate_javascript(vista_, sin_resultado.c_str(),
                                        static_cast<gssize>(sin_resultado.size()), nullptr, nullptr,
                                        nullptr, &al_terminar_guion, nullptr);
    return {};
}

Resultado<void> VentanaGtk::llamar_y_avisar(std::string_view cuerpo, GVariant* argumentos,
                                            std::function<void()> hecho) {
    if (auto r = viva(); !r)
        return r;
    // Sin nombre de mundo: el de la página, donde está window.__TINDA__; WebKit solo llama en el
    // marco principal, nunca en los submarcos.
    auto* datos = hecho ? new std::function<void()>(std::move(hecho)) : nullptr;
    webkit_web_view_call_async_javascript_function(
        vista_, cuerpo.data(), static_cast<gssize>(cuerpo.size()), argumentos, nullptr, nullptr,
        nullptr, &al_terminar_llamada, datos);
    return {};
}

void VentanaGtk::al_cambiar_titulo(GObject*, GParamSpec*, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    const gchar* titulo = webkit_web_view_get_title(v->vista_);
    if (titulo == nullptr || !v->manejadores_.titulo)
        return;
    std::string texto = titulo;
    proteger(
        "notify::title",
        [v, &texto]() {
            v->manejadores_.titulo(texto);
            return 0;
        },
        0);
}

void VentanaGtk::aplazar(const std::string& url, const plataforma::HechosNavegacion& hechos) {
    aplazadas_.push_back({url, hechos});
    if (aplazadas_.size() > max_aplazadas)
        aplazadas_.pop_front();
}

std::optional<plataforma::HechosNavegacion> VentanaGtk::retirar_aplazada(const std::string& url) {
    // La más reciente: una navegación nueva del marco principal deja sin efecto las de antes.
    auto it = ultima_de(aplazadas_, url);
    if (it == aplazadas_.rend())
        return std::nullopt;
    auto hechos = it->hechos;
    aplazadas_.erase(std::next(it).base());
    return hechos;
}

void VentanaGtk::anotar_pedida(const std::string& url, const plataforma::HechosNavegacion& hechos) {
    pedidas_.push_back({url, hechos});
    if (pedidas_.size() > max_pedidas)
        pedidas_.pop_front();
}

plataforma::HechosNavegacion VentanaGtk::hechos_de_descarga(const std::string& url) const {
    auto it = ultima_de(pedidas_, url);
    if (it == pedidas_.rend())
        return {};
    auto hechos = it->hechos;
    if (it->submarco && hechos.marco == plataforma::Marco::Principal)
        hechos.marco = plataforma::Marco::Ajeno; // la pidió el documento, pero baja un iframe
    return hechos;
}

bool VentanaGtk::permitir(const std::string& url, const plataforma::HechosNavegacion& hechos) {
    if (!manejadores_.politica)
        return true;
    return manejadores_.politica(url, hechos);
}

plataforma::HechosNavegacion VentanaGtk::hechos_de(WebKitNavigationAction* accion) {
    const gchar* documento = webkit_web_view_get_uri(vista_);
    WebKitURIRequest* peticion = webkit_navigation_action_get_request(accion);
    const gchar* destino = webkit_uri_request_get_uri(peticion);
    return {marco_de(referer_de(peticion), documento != nullptr ? documento : "",
                     destino != nullptr ? destino : ""),
            webkit_navigation_action_is_user_gesture(accion) != FALSE};
}

gboolean VentanaGtk::al_decidir(WebKitWebView*, WebKitPolicyDecision* d,
                                WebKitPolicyDecisionType tipo, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    return proteger(
        "decide-policy", [v, d, tipo]() { return v->decidir(d, tipo); }, FALSE);
}

gboolean VentanaGtk::decidir(WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo) {
    switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Un enlace con target=_blank: la aplicación web abre fuera con su propio comando.
        webkit_policy_decision_ignore(d);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return decidir_navegacion(d);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return decidir_respuesta(d);
    default:
        return FALSE;
    }
}

gboolean VentanaGtk::decidir_navegacion(WebKitPolicyDecision* d) {
    WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const gchar* uri_motor =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    if (uri_motor == nullptr)
        return FALSE;
    // Copia: cada webkit_uri_request_get_uri rehace el texto y libera el anterior, y
    // hechos_de vuelve a pedirlo.
    const std::string uri = uri_motor;
    const auto hechos = hechos_de(accion);
    anotar_pedida(uri, hechos);
    registro::traza("navega", pagina_de(uri.c_str()));
    switch (decidir_accion(enlace_o_formulario(accion), uri, hechos.marco)) {
    case DecisionAccion::Ignorar:
        registro::aviso(registro::lib, "navegación rechazada: " + url_para_registro(uri));
        webkit_policy_decision_ignore(d);
        return TRUE;
    case DecisionAccion::Preguntar:
        if (permitir(uri, hechos))
            webkit_policy_decision_use(d);
        else
            webkit_policy_decision_ignore(d);
        return TRUE;
    case DecisionAccion::Aplazar:
        aplazar(uri, hechos);
        return FALSE;
    }
    return FALSE;
}

gboolean VentanaGtk::decidir_respuesta(WebKitPolicyDecision* d) {
    auto* respuesta = WEBKIT_RESPONSE_POLICY_DECISION(d);
    const gchar* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(respuesta));
    if (uri == nullptr)
        return FALSE;
    if (!webkit_response_policy_decision_is_main_frame_main_resource(respuesta)) {
        // Si acaba en descarga, la empieza un submarco.
        auto it = ultima_de(pedidas_, uri);
        if (it != pedidas_.rend())
            it->submarco = true;
        return FALSE;
    }
    // Sin aplazada (se preguntó al pedirla, y entonces solo llega lo que se carga dentro, o
    // otras navegaciones la echaron de la lista) no se sabe quién la pidió: lo de fuera pide
    // gesto, como lo de un marco ajeno.
    const auto hechos = retirar_aplazada(uri).value_or(plataforma::HechosNavegacion{});
    if (guardar_respuesta(uri, webkit_response_policy_decision_is_mime_type_supported(respuesta) !=
                                   FALSE)) {
        // Las reglas de las descargas de la vista (marco, gesto, límites) deciden al empezar.
        webkit_policy_decision_download(d);
        return TRUE;
    }
    if (permitir(uri, hechos))
        return FALSE; // lo de siempre: mostrar o descargar
    webkit_policy_decision_ignore(d);
    return TRUE;
}

gboolean VentanaGtk::al_fallar_carga(WebKitWebView*, WebKitLoadEvent e, gchar* uri, GError* error,
                                     gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    // Solo el marco principal llega aquí. Una carga que se dejó pasar sin preguntar y falló
    // antes de tener respuesta (nombre que no resuelve, esquema que no se puede mostrar) se
    // pregunta ahora; si el núcleo la rechaza, actuó él y la página se queda donde estaba.
    if (e != WEBKIT_LOAD_STARTED || uri == nullptr)
        return FALSE;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    std::string direccion = uri;
    return proteger(
        "load-failed",
        [v, &direccion]() -> gboolean {
            const auto hechos = v->retirar_aplazada(direccion);
            if (!hechos)
                return FALSE;
            return v->permitir(direccion, *hechos) ? FALSE : TRUE;
        },
        FALSE);
}

bool VentanaGtk::contar_fallo_certificado(const char* uri, GTlsCertificateFlags banderas) {
    if (uri == nullptr || !manejadores_.fallo_certificado)
        return false;
    std::string direccion = uri;
    std::string motivo = texto_banderas_tls(banderas);
    proteger(
        "failed-with-tls-errors",
        [this, &direccion, &motivo]() {
            manejadores_.fallo_certificado(direccion, motivo);
            return 0;
        },
        0);
    return true;
}

gboolean VentanaGtk::al_fallar_tls(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                   GTlsCertificateFlags banderas, gpointer yo) {
    // Sin excepción para el certificado: la carga termina fallida y el núcleo decide qué se ve
    // (sin manejador, la página de error del motor).
    return static_cast<VentanaGtk*>(yo)->contar_fallo_certificado(uri, banderas) ? TRUE : FALSE;
}

void VentanaGtk::al_empezar_recurso(WebKitWebView* vista, WebKitWebResource* recurso,
                                    WebKitURIRequest*, gpointer yo) {
    // Solo interesa la comprobación del origen que hace la página de arranque; los recursos
    // de la web los cuenta el motor sin nosotros.
    const gchar* documento = webkit_web_view_get_uri(vista);
    if (!es_pagina_de_arranque(documento))
        return;
    g_signal_connect(recurso, "failed-with-tls-errors", G_CALLBACK(al_fallar_tls_recurso), yo);
    // La comprobación del origen (lo único de la red que pide la página de arranque).
    if (g_str_has_prefix(webkit_web_resource_get_uri(recurso), "http")) {
        registro::traza("comprobacion enviada");
        g_signal_connect(recurso, "finished", G_CALLBACK(al_terminar_recurso), nullptr);
    }
}

void VentanaGtk::al_fallar_tls_recurso(WebKitWebResource* recurso, GTlsCertificate*,
                                       GTlsCertificateFlags banderas, gpointer yo) {
    static_cast<void>(static_cast<VentanaGtk*>(yo)->contar_fallo_certificado(
        webkit_web_resource_get_uri(recurso), banderas));
}

GtkWidget* VentanaGtk::al_crear(WebKitWebView*, WebKitNavigationAction* accion, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    if (uri == nullptr || !v->manejadores_.ventana_nueva)
        return nullptr;
    std::string direccion = uri;
    const auto hechos = v->hechos_de(accion);
    proteger(
        "create",
        [v, &direccion, &hechos]() {
            v->manejadores_.ventana_nueva(direccion, hechos);
            return 0;
        },
        0);
    // La vista nunca crea la ventana; window.open devuelve null en la página.
    return nullptr;
}

void VentanaGtk::al_terminar_proceso(WebKitWebView*, WebKitWebProcessTerminationReason motivo,
                                     gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (motivo == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // Sin su proceso web la vista se queda en blanco para siempre: se recarga la página. Si el
    // proceso vuelve a morir enseguida una y otra vez, se deja de insistir.
    constexpr gint64 minuto = gint64{60} * G_USEC_PER_SEC;
    constexpr std::size_t max_recargas_por_minuto = 3;
    const gint64 ahora = g_get_monotonic_time();
    auto& recargas = v->recargas_tras_fallo_;
    while (!recargas.empty() && ahora - recargas.front() > minuto)
        recargas.pop_front();
    const char* que = motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? "superó el límite de memoria"
                          : "terminó de forma inesperada";
    if (recargas.size() >= max_recargas_por_minuto) {
        // Blanca para siempre no: la ventana principal enseña la pantalla de reintento de la
        // página de arranque, que vuelve a la web pasado un rato (si muere otra vez antes de
        // un minuto, de nuevo aquí). La secundaria no tiene los globales de esa página.
        const std::string reintento = std::string(url_pagina_de_arranque) + "#tras-fallo";
        const gchar* actual = webkit_web_view_get_uri(v->vista_);
        // Si muere la propia pantalla de reintento, el motor no pinta ni eso: se para aquí.
        if (v->etiqueta_ == "principal" && g_strcmp0(actual, reintento.c_str()) != 0) {
            registro::error(registro::lib, std::string("el proceso web ") + que +
                                               " otra vez: la ventana " + v->etiqueta_ +
                                               " muestra la pantalla de reintento");
            webkit_web_view_load_uri(v->vista_, reintento.c_str());
            return;
        }
        registro::error(registro::lib, std::string("el proceso web ") + que +
                                           " otra vez: la ventana " + v->etiqueta_ +
                                           " no se recarga más");
        return;
    }
    recargas.push_back(ahora);
    registro::error(registro::lib, std::string("el proceso web ") + que +
                                       ": se recarga la ventana " + v->etiqueta_);
    webkit_web_view_reload(v->vista_);
}

} // namespace tinda::gtk
