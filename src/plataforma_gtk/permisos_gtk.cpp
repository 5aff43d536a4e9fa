// Los permisos de la vista web: traduce las peticiones de WebKit a hechos para el núcleo (qué
// se pide, desde qué documento) y su decisión a allow/deny; la pregunta al usuario, un diálogo
// no modal sobre la ventana que pide; y lo que la vista captura, para la señal.

#include <memory>
#include <utility>

#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

using plataforma::TipoPermiso;

TipoPermiso tipo_de(WebKitPermissionRequest* p) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(p)) {
        auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(p);
        // La pantalla puede venir con su audio: cuenta como pantalla (el selector es el mismo).
        if (webkit_user_media_permission_is_for_display_device(m))
            return TipoPermiso::Pantalla;
        const bool audio = webkit_user_media_permission_is_for_audio_device(m) != FALSE;
        const bool video = webkit_user_media_permission_is_for_video_device(m) != FALSE;
        if (audio && video)
            return TipoPermiso::MicrofonoYCamara;
        if (video)
            return TipoPermiso::Camara;
        if (audio)
            return TipoPermiso::Microfono;
        return TipoPermiso::Otro;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(p))
        return TipoPermiso::Geolocalizacion;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(p))
        return TipoPermiso::Notificaciones;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(p))
        return TipoPermiso::BloqueoPuntero;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(p))
        return TipoPermiso::InfoDispositivos;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(p))
        return TipoPermiso::Portapapeles;
    return TipoPermiso::Otro;
}

bool capturando(WebKitMediaCaptureState e) {
    return e == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE || e == WEBKIT_MEDIA_CAPTURE_STATE_MUTED;
}

// Los dispositivos falsos del motor, si las pruebas los piden (comun/identidad.hpp).
bool captura_falsa() {
    static const bool si = [] {
        auto origen = analizar_origen_web(origen_web_compilado());
        const bool pedida =
            origen && captura_falsa_permitida(*origen, g_getenv("TINDA_PRUEBAS_CAPTURA_FALSA"));
        if (pedida)
            registro::aviso(registro::permisos,
                            "dispositivos de captura falsos (TINDA_PRUEBAS_CAPTURA_FALSA)");
        return pedida;
    }();
    return si;
}

void llamar_al_portal(GAsyncReadyCallback al_acabar, gpointer dato) {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return al_acabar(nullptr, nullptr, dato);
    g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.portal.ScreenCast", "version"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 15000, nullptr, al_acabar,
                           dato);
}

// Sin bus (origen nulo) o con error: no hay portal.
bool hay_portal(GObject* bus, GAsyncResult* res, std::string* motivo) {
    if (bus == nullptr) {
        *motivo = "sin bus de sesión";
        return false;
    }
    GError* error = nullptr;
    g_autoptr(GVariant) r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, &error);
    if (error != nullptr)
        *motivo = texto_gerror(error);
    return r != nullptr;
}

// Una petición de pantalla esperando a saber si hay portal.
struct ConsultaPortal {
    AplicacionGtk* app;
    WebKitWebView* vista; // referencia propia
    plataforma::PeticionPermiso peticion;
    WebKitPermissionRequest* permiso; // referencia propia
};

void al_saber_portal(GObject* bus, GAsyncResult* res, gpointer dato) {
    std::unique_ptr<ConsultaPortal> c(static_cast<ConsultaPortal*>(dato));
    std::string motivo;
    c->peticion.hay_portal = hay_portal(bus, res, &motivo);
    // La ventana pudo cerrarse mientras tanto: solo se entrega a la misma vista.
    auto* v = dynamic_cast<VentanaGtk*>(c->app->ventana(c->peticion.ventana));
    if (v != nullptr && v->vista() == c->vista)
        v->entregar_permiso(c->peticion, c->permiso);
    else {
        webkit_permission_request_deny(c->permiso);
        g_object_unref(c->permiso);
    }
    g_object_unref(c->vista);
}

// Sin portal, WebKit ni siquiera pregunta: la página recibe su error al momento y lo que falta
// solo lo diría la salida de error del motor. Se mira una vez al arrancar y se registra.
void avisar_si_falta_portal() {
    static bool mirado = false;
    if (std::exchange(mirado, true) || captura_falsa())
        return;
    llamar_al_portal(
        [](GObject* bus, GAsyncResult* res, gpointer) {
            std::string motivo;
            if (!hay_portal(bus, res, &motivo))
                registro::aviso(registro::permisos,
                                "no se podrá compartir la pantalla: falta el portal del "
                                "escritorio org.freedesktop.portal.ScreenCast (xdg-desktop-portal "
                                "con PipeWire): " +
                                    motivo);
        },
        nullptr);
}

} // namespace

void VentanaGtk::conectar_permisos() {
    WebKitSettings* ajustes = webkit_web_view_get_settings(vista_);
    // Llamadas: captura y WebRTC (conexiones entre pares y canales de datos).
    webkit_settings_set_enable_media_stream(ajustes, TRUE);
    webkit_settings_set_enable_webrtc(ajustes, TRUE);
    if (captura_falsa())
        webkit_settings_set_enable_mock_capture_devices(ajustes, TRUE);
    avisar_si_falta_portal();

    g_signal_connect(vista_, "permission-request", G_CALLBACK(al_pedir_permiso), this);
    g_signal_connect(vista_, "notify::microphone-capture-state", G_CALLBACK(al_cambiar_captura),
                     this);
    g_signal_connect(vista_, "notify::camera-capture-state", G_CALLBACK(al_cambiar_captura), this);
    g_signal_connect(vista_, "notify::display-capture-state", G_CALLBACK(al_cambiar_captura), this);
}

gboolean VentanaGtk::al_pedir_permiso(WebKitWebView*, WebKitPermissionRequest* peticion,
                                      gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    plataforma::PeticionPermiso p;
    p.ventana = v->etiqueta_;
    p.tipo = tipo_de(peticion);
    p.nombre_motor = G_OBJECT_TYPE_NAME(peticion);
    // WebKitGTK 2.50 no dice qué marco pide: el hecho es el documento principal de la vista.
    if (const gchar* uri = webkit_web_view_get_uri(v->vista_))
        p.documento = uri;
    p.marco = plataforma::Marco::Desconocido;
    // La petición vive hasta que se conteste: el diálogo puede tardar.
    g_object_ref(peticion);
    if (p.tipo != TipoPermiso::Pantalla || captura_falsa()) {
        p.hay_portal = p.tipo == TipoPermiso::Pantalla;
        v->entregar_permiso(p, peticion);
        return TRUE;
    }
    // ¿Hay portal ScreenCast en el bus? Se pregunta sin esperar (activarlo puede tardar).
    llamar_al_portal(
        &al_saber_portal,
        new ConsultaPortal{&v->app_, WEBKIT_WEB_VIEW(g_object_ref(v->vista_)), p, peticion});
    return TRUE;
}

void VentanaGtk::entregar_permiso(const plataforma::PeticionPermiso& p,
                                  WebKitPermissionRequest* peticion) {
    auto responder = [peticion, contestada = false](bool permitir) mutable {
        if (std::exchange(contestada, true))
            return;
        if (permitir)
            webkit_permission_request_allow(peticion);
        else
            webkit_permission_request_deny(peticion);
        g_object_unref(peticion);
    };
    auto compartida = std::make_shared<decltype(responder)>(std::move(responder));
    const bool atendida = sin_excepciones(registro::permisos, "permission-request", [&] {
        if (!manejadores_.permiso)
            return (*compartida)(false);
        manejadores_.permiso(p, [compartida](bool permitir) { (*compartida)(permitir); });
    });
    if (!atendida)
        (*compartida)(false);
}

void VentanaGtk::al_cambiar_captura(GObject*, GParamSpec*, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (!v->manejadores_.captura)
        return;
    plataforma::EstadoCaptura e;
    e.ventana = v->etiqueta_;
    e.microfono = capturando(webkit_web_view_get_microphone_capture_state(v->vista_));
    e.camara = capturando(webkit_web_view_get_camera_capture_state(v->vista_));
    e.pantalla = capturando(webkit_web_view_get_display_capture_state(v->vista_));
    sin_excepciones(registro::permisos, "capture-state", [&] { v->manejadores_.captura(e); });
}

Resultado<void> VentanaGtk::poner_senal_captura(const std::string& senal) {
    if (auto r = viva(); !r)
        return r;
    senal_captura_ = senal;
    poner_titulo_gtk();
    return {};
}

void VentanaGtk::poner_titulo_gtk() {
    const std::string t = senal_captura_.empty() ? titulo_ : senal_captura_ + " — " + titulo_;
    gtk_window_set_title(GTK_WINDOW(ventana_), t.c_str());
}

Resultado<void> AplicacionGtk::poner_titulo_bandeja(const std::string& titulo) {
    if (bandeja_)
        bandeja_->poner_titulo(titulo);
    return {};
}

namespace {

// Lo que lleva el diálogo: la respuesta pendiente (una vez) y la casilla de recordar.
struct DatosPregunta {
    std::function<void(plataforma::RespuestaPermiso)> respuesta;
    GtkWidget* recordar = nullptr;
};

void responder(DatosPregunta& d, bool permitir) {
    if (!d.respuesta)
        return;
    const bool recordar =
        d.recordar != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d.recordar));
    auto r = std::exchange(d.respuesta, nullptr);
    sin_excepciones(registro::permisos, "la respuesta a un permiso", [&] {
        r({permitir, recordar});
    });
}

} // namespace

void AplicacionGtk::preguntar_permiso(std::string_view ventana,
                                      const plataforma::PreguntaPermiso& pregunta,
                                      std::function<void(plataforma::RespuestaPermiso)> respuesta) {
    GtkWindow* padre = nullptr;
    if (auto* v = dynamic_cast<VentanaGtk*>(this->ventana(ventana)))
        padre = v->gtk_ventana();
    // No modal: la ventana sigue funcionando (la llamada en curso, escribir) mientras se piensa.
    GtkWidget* dialogo =
        gtk_message_dialog_new(padre, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", pregunta.titulo.c_str());
    const std::string secundario =
        pregunta.detalle.empty() ? pregunta.texto : pregunta.texto + "\n\n" + pregunta.detalle;
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialogo), "%s", secundario.c_str());
    gtk_window_set_title(GTK_WINDOW(dialogo), pregunta.titulo_ventana.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialogo), pregunta.denegar.c_str(), GTK_RESPONSE_REJECT,
                           pregunta.permitir.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // Lo seguro es lo de por defecto: Intro y Escape niegan.
    gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_REJECT);
    auto* datos = new DatosPregunta{std::move(respuesta), nullptr};
    if (!pregunta.recordar.empty()) {
        datos->recordar = gtk_check_button_new_with_label(pregunta.recordar.c_str());
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialogo))),
                         datos->recordar, FALSE, FALSE, 0);
    }
    g_signal_connect(dialogo, "response", G_CALLBACK(+[](GtkDialog* d, gint id, gpointer dato) {
                         responder(*static_cast<DatosPregunta*>(dato), id == GTK_RESPONSE_ACCEPT);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     datos);
    // Destruido sin respuesta (la ventana se cerró, la aplicación sale): denegado.
    g_signal_connect(dialogo, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer dato) {
                         std::unique_ptr<DatosPregunta> d(static_cast<DatosPregunta*>(dato));
                         responder(*d, false);
                     }),
                     datos);
    gtk_widget_show_all(dialogo);
    gtk_widget_grab_focus(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialogo), GTK_RESPONSE_REJECT));
}

} // namespace tinda::gtk
