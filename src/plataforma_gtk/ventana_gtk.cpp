/*
 * Builds one GTK window around a WebKit view and drives it until it is destroyed. The constructor
 * creates the view and the window, assembles the widgets, connects the signals and only then loads
 * the page. Signal callbacks record the window state, the focus and the last button press, and
 * turn close requests and focus changes into events that emitir hands to the registered handlers.
 * The GTK window can die before this object does, so operations check destruida_, mostly through
 * viva, before touching it. Sizes and positions are reported in physical pixels, whereas
 * poner_tamano takes logical ones.
 */
#include "plataforma_gtk/ventana_gtk.hpp"

#include <cmath>

#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/activacion_gtk.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/esquema_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"
#include "plataforma_gtk/sistema_gtk.hpp"

namespace tinda::gtk {

namespace {

using plataforma::EventoVentana;
using plataforma::TipoEventoVentana;

} // namespace

VentanaGtk::VentanaGtk(AplicacionGtk& app, const plataforma::ConfigVentana& config,
                       WebKitWebContext* contexto)
    : app_(app), etiqueta_(config.etiqueta), manejadores_(config.manejadores),
      transparente_(config.transparente) {
    // The manager must be filled before the view exists, because it is passed as a construction
    // property. Both scripts run at document start and in the top frame only, so iframes do not
    // get them; guion_inicio is added ahead of guion_api.
    g_autoptr(WebKitUserContentManager) contenido = webkit_user_content_manager_new();
    auto anadir_guion = [&contenido](const std::string& fuente) {
        g_autoptr(WebKitUserScript) guion =
            webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenido, guion);
    };
    if (config.guion_inicio)
        anadir_guion(*config.guion_inicio);
    if (config.guion_api)
        anadir_guion(*config.guion_api);
    poner_reglas_puente(contexto, contenido);

    vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto,
                                          "user-content-manager", contenido, nullptr));
    // Sinking the floating reference makes this object an owner of the view, so vista_ stays a
    // valid pointer after the window destroys its children. The reference taken on ventana_ below
    // does the same for the window; the destructor releases both.
    g_object_ref_sink(vista_);

    ventana_ = gtk_application_window_new(app_.gtk_app());
    g_object_ref(ventana_);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(ventana_), FALSE);
    titulo_ = config.titulo;
    gtk_window_set_title(GTK_WINDOW(ventana_), config.titulo.c_str());
    pantalla_ = gtk_widget_get_screen(ventana_);

    if (transparente_)
        preparar_transparencia();
    aplicar_fondo();
    elegir_aceleracion();
    montar_contenido(config);
    poner_geometria(config);
    conectar_senales();
    conectar_vista();
    conectar_edicion();
    conectar_entregas();

    // Loading comes last so that the scripts, the bridge rules and the signal handlers are in
    // place before the first navigation starts.
    if (!config.url.empty())
        webkit_web_view_load_uri(vista_, config.url.c_str());
}

// Handles both endings. If GTK already destroyed the window, al_destruir has released the menu and
// only the references remain. Otherwise the handlers are disconnected before gtk_widget_destroy,
// so al_destruir does not run on a half-destroyed object nor report the window to the application.
VentanaGtk::~VentanaGtk() {
    cancelar_mostrar();
    soltar_entregas();
    if (pantalla_ != nullptr)
        g_signal_handlers_disconnect_by_data(pantalla_, this);
    g_signal_handlers_disconnect_by_data(vista_, this);
    g_signal_handlers_disconnect_by_data(ventana_, this);
    if (!destruida_) {
        soltar_menu();
        gtk_widget_destroy(ventana_);
    }
    g_object_unref(vista_);
    g_object_unref(ventana_);
}

void VentanaGtk::montar_contenido(const plataforma::ConfigVentana& config) {
    GtkWidget* contenido_ventana = GTK_WIDGET(vista_);
    if (config.barra_integrada) {
        // Decoración del lado del cliente sin barra: GTK pone los bordes de redimensionar (y la
        // sombra, si el gestor de ventanas la admite) y la página llega hasta arriba.
        GtkWidget* barra = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_window_set_titlebar(GTK_WINDOW(ventana_), barra);
        gtk_widget_hide(barra);
        GtkWidget* capas = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(capas), GTK_WIDGET(vista_));
        gtk_overlay_add_overlay(GTK_OVERLAY(capas), crear_botones(config.botones));
        contenido_ventana = capas;
    }
    // The content is packed at the end of a vertical box and takes the spare room, which leaves
    // the start of the box free for a widget above the page.
    caja_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(caja_), contenido_ventana, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(ventana_), caja_);
    // The inner widgets are shown one by one, but not the window: it stays hidden until mostrar,
    // enfocar or the idle of mostrar_pronto.
    gtk_widget_show(GTK_WIDGET(vista_));
    gtk_widget_show(contenido_ventana);
    gtk_widget_show(caja_);
}

void VentanaGtk::poner_geometria(const plataforma::ConfigVentana& config) {
    // El mínimo es del contenido. Como pista de la ventana, GTK lo aplicaría a la superficie
    // entera, con las sombras y bordes de la decoración propia, y el contenido quedaría menor.
    gtk_widget_set_size_request(caja_, static_cast<gint>(std::lround(config.minimo.ancho)),
                                static_cast<gint>(std::lround(config.minimo.alto)));
    // The default size only counts until the window is first shown; afterwards poner_tamano has to
    // ask for a resize.
    gtk_window_set_default_size(GTK_WINDOW(ventana_),
                                static_cast<gint>(std::lround(config.tamano.ancho)),
                                static_cast<gint>(std::lround(config.tamano.alto)));
}

// Each handler gets this as its data, which is what lets the destructor and al_destruir remove
// them by data. The button signals come from the view, since that is where the page receives the
// press.
void VentanaGtk::conectar_senales() {
    g_signal_connect(ventana_, "delete-event", G_CALLBACK(al_pedir_cierre), this);
    g_signal_connect(ventana_, "destroy", G_CALLBACK(al_destruir), this);
    g_signal_connect(ventana_, "focus-in-event", G_CALLBACK(al_cambiar_enfoque), this);
    g_signal_connect(ventana_, "focus-out-event", G_CALLBACK(al_cambiar_enfoque), this);
    g_signal_connect(ventana_, "window-state-event", G_CALLBACK(al_cambiar_estado), this);
    g_signal_connect(ventana_, "key-press-event", G_CALLBACK(al_tecla), this);
    g_signal_connect(ventana_, "key-release-event", G_CALLBACK(al_tecla), this);
    g_signal_connect(vista_, "button-press-event", G_CALLBACK(al_boton), this);
    g_signal_connect(vista_, "button-release-event", G_CALLBACK(al_boton), this);
}

// Remembers the latest press for empezar_arrastre, in root coordinates as the window manager
// expects. Only the release of that same button clears it: after pressing 1 and then 3, releasing
// 1 leaves the press of 3 stored. Double and triple click events match neither branch.
gboolean VentanaGtk::al_boton(GtkWidget*, GdkEventButton* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (e->type == GDK_BUTTON_PRESS)
        v->pulsacion_ = Pulsacion{e->button, static_cast<gint>(std::lround(e->x_root)),
                                  static_cast<gint>(std::lround(e->y_root)), e->time};
    else if (e->type == GDK_BUTTON_RELEASE && v->pulsacion_ && v->pulsacion_->boton == e->button)
        v->pulsacion_.reset();
    return FALSE; // la vista la atiende igual
}

Resultado<bool> VentanaGtk::tiene_foco() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return gtk_window_is_active(GTK_WINDOW(ventana_)) != FALSE;
}

// Defers the show to an idle turn of the main loop. A nonzero fuente_mostrar_ means one is already
// queued, so repeated calls do not stack up.
void VentanaGtk::mostrar_pronto() {
    if (fuente_mostrar_ == 0 && !gtk_widget_get_visible(ventana_))
        fuente_mostrar_ = g_idle_add(&VentanaGtk::al_mostrar, this);
}

// The queued idle holds a raw pointer to this object, so it must be removed before the object goes
// away.
void VentanaGtk::cancelar_mostrar() {
    if (fuente_mostrar_ != 0)
        g_source_remove(fuente_mostrar_);
    fuente_mostrar_ = 0;
}

gboolean VentanaGtk::al_mostrar(gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; otherwise
    // cancelar_mostrar would later try to remove a source that no longer exists.
    v->fuente_mostrar_ = 0;
    gtk_widget_show(v->ventana_);
    return G_SOURCE_REMOVE;
}

// Guard for the operations below. After destruction ventana_ still points to allocated memory
// thanks to our reference, but the widget is no longer usable, so callers get an error instead.
Resultado<void> VentanaGtk::viva() const {
    if (destruida_)
        return fallo("la ventana ya no existe");
    return {};
}

bool VentanaGtk::minimizada() const {
    return (estado_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// GTK answers in logical units; 800x600 at scale 2 is returned as 1600x1200.
Resultado<plataforma::Tamano> VentanaGtk::tamano_interior() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    gint ancho = 0;
    gint alto = 0;
    gtk_window_get_size(GTK_WINDOW(ventana_), &ancho, &alto);
    const double escala = gtk_widget_get_scale_factor(ventana_);
    return plataforma::Tamano{ancho * escala, alto * escala};
}

Resultado<double> VentanaGtk::escala() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return static_cast<double>(gtk_widget_get_scale_factor(ventana_));
}

Resultado<void> VentanaGtk::poner_tamano(plataforma::Tamano logico) {
    if (auto r = viva(); !r)
        return r;
    // Written as a negated conjunction so that NaN, which fails every comparison, is rejected too.
    // The bounds also keep the rounded values within gint: 0.6 is refused, 800.5 becomes 801.
    if (!(logico.ancho >= 1 && logico.alto >= 1 && logico.ancho < G_MAXINT &&
          logico.alto < G_MAXINT))
        return fallo("tamaño no válido");
    const auto ancho = static_cast<gint>(std::lround(logico.ancho));
    const auto alto = static_cast<gint>(std::lround(logico.alto));
    // Antes de mostrarse vale como tamaño por defecto; después, como petición al gestor.
    gtk_window_set_default_size(GTK_WINDOW(ventana_), ancho, alto);
    gtk_window_resize(GTK_WINDOW(ventana_), ancho, alto);
    return {};
}

Resultado<plataforma::Punto> VentanaGtk::posicion_exterior() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(ventana_), &x, &y);
    const double escala = gtk_widget_get_scale_factor(ventana_);
    return plataforma::Punto{x * escala, y * escala};
}

// Inverse of posicion_exterior: physical 3840 at scale 2 moves the window to logical 1920.
// Infinite, NaN or huge coordinates are refused before the conversion to gint.
Resultado<void> VentanaGtk::mover(plataforma::Punto fisica) {
    if (auto r = viva(); !r)
        return r;
    const double escala = gtk_widget_get_scale_factor(ventana_);
    const double x = fisica.x / escala;
    const double y = fisica.y / escala;
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > G_MAXINT / 2 ||
        std::abs(y) > G_MAXINT / 2)
        return fallo("posición no válida");
    gtk_window_move(GTK_WINDOW(ventana_), static_cast<gint>(std::lround(x)),
                    static_cast<gint>(std::lround(y)));
    return {};
}

std::optional<plataforma::Monitor> VentanaGtk::monitor_actual() {
    if (destruida_)
        return std::nullopt;
    GdkDisplay* pantalla = gtk_widget_get_display(ventana_);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* w = gtk_widget_get_window(ventana_))
        monitor = gdk_display_get_monitor_at_window(pantalla, w);
    else {
        // Sin realizar todavía: el monitor del punto donde se pondrá.
        gint x = 0;
        gint y = 0;
        gtk_window_get_position(GTK_WINDOW(ventana_), &x, &y);
        monitor = gdk_display_get_monitor_at_point(pantalla, x, y);
    }
    if (monitor == nullptr)
        return std::nullopt;
    return monitor_fisico(monitor);
}

// Tries the window's own monitor, then the primary one, then the first in the list, since an
// unrealized window has no GdkWindow and a display may have no primary monitor.
Resultado<void> VentanaGtk::centrar() {
    if (auto r = viva(); !r)
        return r;
    GdkMonitor* gdk_monitor = nullptr;
    GdkDisplay* pantalla = gtk_widget_get_display(ventana_);
    if (GdkWindow* w = gtk_widget_get_window(ventana_))
        gdk_monitor = gdk_display_get_monitor_at_window(pantalla, w);
    if (gdk_monitor == nullptr)
        gdk_monitor = gdk_display_get_primary_monitor(pantalla);
    if (gdk_monitor == nullptr && gdk_display_get_n_monitors(pantalla) > 0)
        gdk_monitor = gdk_display_get_monitor(pantalla, 0);
    if (gdk_monitor == nullptr)
        return fallo("sin monitor");
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_monitor, &area);
    gint ancho = 0;
    gint alto = 0;
    gtk_window_get_size(GTK_WINDOW(ventana_), &ancho, &alto);
    // All values here are logical, so no scale is applied. A work area at y 32 of 1920x1048 puts
    // an 800x600 window at x 560, y 256; a window wider than the area starts to the left of it.
    gtk_window_move(GTK_WINDOW(ventana_), area.x + (area.width - ancho) / 2,
                    area.y + (area.height - alto) / 2);
    return {};
}

// Reads the state last reported by al_cambiar_estado. The window manager applies changes
// asynchronously, so right after maximizar this can still say false.
Resultado<bool> VentanaGtk::maximizada() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return (estado_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Resultado<bool> VentanaGtk::pantalla_completa() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return a_pantalla_completa();
}

Resultado<void> VentanaGtk::maximizar() {
    if (auto r = viva(); !r)
        return r;
    gtk_window_maximize(GTK_WINDOW(ventana_));
    return {};
}

Resultado<void> VentanaGtk::poner_pantalla_completa() {
    if (auto r = viva(); !r)
        return r;
    gtk_window_fullscreen(GTK_WINDOW(ventana_));
    return {};
}

// A show that is queued but not yet done counts as visible.
Resultado<bool> VentanaGtk::visible() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return fuente_mostrar_ != 0 || gtk_widget_get_visible(ventana_) != FALSE;
}

Resultado<void> VentanaGtk::minimizar() {
    if (auto r = viva(); !r)
        return r;
    gtk_window_iconify(GTK_WINDOW(ventana_));
    return {};
}

Resultado<void> VentanaGtk::desminimizar() {
    if (auto r = viva(); !r)
        return r;
    gtk_window_deiconify(GTK_WINDOW(ventana_));
    return {};
}

Resultado<void> VentanaGtk::alternar_maximizado() {
    if (auto r = viva(); !r)
        return r;
    // Chooses by the last reported state, so two calls made before the window manager answers can
    // both ask for the same change.
    if ((estado_ & GDK_WINDOW_STATE_MAXIMIZED) != 0)
        gtk_window_unmaximize(GTK_WINDOW(ventana_));
    else
        gtk_window_maximize(GTK_WINDOW(ventana_));
    return {};
}

Resultado<void> VentanaGtk::empezar_arrastre() {
    if (auto r = viva(); !r)
        return r;
    if (!gtk_widget_get_realized(ventana_))
        return fallo("la ventana no se ha mostrado");
    // La página llama tras mover con el botón pulsado. El gestor de ventanas empieza desde esa
    // pulsación (X11: su botón, posición y hora; Wayland: su número de serie, que GDK guarda).
    // Soltado ya el botón, un arrastre dejaría la ventana pegada al puntero.
    if (!pulsacion_)
        return fallo("sin botón pulsado");
    // Copied before the reset because the drag call still needs the button, position and time.
    // Clearing it also means that a second drag needs a new press.
    const Pulsacion p = *pulsacion_;
    // El gestor se queda con el resto del gesto: la suelta ya no llega a la vista.
    pulsacion_.reset();
    gtk_window_begin_move_drag(GTK_WINDOW(ventana_), static_cast<gint>(p.boton), p.x, p.y, p.hora);
    return {};
}

Resultado<void> VentanaGtk::mostrar() {
    if (auto r = viva(); !r)
        return r;
    cancelar_mostrar();
    gtk_widget_show(ventana_);
    return {};
}

Resultado<void> VentanaGtk::ocultar() {
    if (auto r = viva(); !r)
        return r;
    // Without this, a show queued by mostrar_pronto would bring the window back just after hiding
    // it.
    cancelar_mostrar();
    gtk_widget_hide(ventana_);
    return {};
}

Resultado<void> VentanaGtk::enfocar() {
    if (auto r = viva(); !r)
        return r;
    cancelar_mostrar();
    presentar(GTK_WINDOW(ventana_));
    return {};
}

Resultado<void> VentanaGtk::poner_titulo(const std::string& titulo) {
    if (auto r = viva(); !r)
        return r;
    titulo_ = titulo;
    poner_titulo_gtk();
    return {};
}

void VentanaGtk::alternar_pantalla_completa() {
    if (destruida_)
        return;
    if ((estado_ & GDK_WINDOW_STATE_FULLSCREEN) != 0)
        gtk_window_unfullscreen(GTK_WINDOW(ventana_));
    else
        gtk_window_fullscreen(GTK_WINDOW(ventana_));
}

// Handlers accumulate and are called in registration order. Empty ones are dropped here because
// calling an empty std::function throws.
void VentanaGtk::al_evento(std::function<void(plataforma::EventoVentana&)> manejador) {
    if (manejador)
        manejadores_evento_.push_back(std::move(manejador));
}

// The handlers share one mutable event, so a later one sees, and can overwrite, what an earlier
// one set, such as impedir_cierre. One registered during the emission only receives the next
// event.
void VentanaGtk::emitir(EventoVentana& evento) {
    // Copia: un manejador puede registrar otro.
    auto manejadores = manejadores_evento_;
    for (auto& m : manejadores)
        m(evento);
}

// Returning TRUE keeps the window open. FALSE lets GTK go on and destroy it, which leads to
// al_destruir.
gboolean VentanaGtk::al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    return proteger(
        "delete-event",
        [v]() -> gboolean {
            EventoVentana e;
            e.tipo = TipoEventoVentana::CierrePedido;
            v->emitir(e);
            return e.impedir_cierre ? TRUE : FALSE;
        },
        FALSE);
}

void VentanaGtk::al_destruir(GtkWidget*, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    // Set first, so that operations called from here on fail through viva instead of reaching a
    // dying widget.
    v->destruida_ = true;
    v->cancelar_mostrar();
    g_signal_handlers_disconnect_by_data(v->vista_, v);
    g_signal_handlers_disconnect_by_data(v->ventana_, v);
    // La barra muere con la ventana.
    v->soltar_menu();
    if (v->pantalla_ != nullptr) {
        g_signal_handlers_disconnect_by_data(v->pantalla_, v);
        // Nulled so that the destructor does not touch the screen, to which this object holds no
        // reference of its own.
        v->pantalla_ = nullptr;
    }
    // Después de esto la VentanaGtk puede haberse ido.
    AplicacionGtk& app = v->app_;
    const std::string etiqueta = v->etiqueta_;
    proteger(
        "destroy",
        [&app, &etiqueta]() {
            app.ventana_destruida(etiqueta);
            return 0;
        },
        0);
}

// The menu hears about each focus signal, but the Enfoque event goes out only when the value
// really changes; a second focus-in in a row stops at the comparison. FALSE lets GTK carry on with
// its own focus handling.
gboolean VentanaGtk::al_cambiar_enfoque(GtkWidget*, GdkEventFocus* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    const bool enfocada = e->in != 0;
    if (enfocada)
        atendida(GTK_WINDOW(v->ventana_));
    v->menu_al_cambiar_foco(enfocada);
    if (v->enfocada_ == enfocada)
        return FALSE;
    v->enfocada_ = enfocada;
    proteger(
        "focus",
        [v, enfocada]() {
            EventoVentana ev;
            ev.tipo = TipoEventoVentana::Enfoque;
            ev.enfocada = enfocada;
            v->emitir(ev);
            return 0;
        },
        0);
    return FALSE;
}

// Source of estado_, which minimizada, maximizada and the toggles consult. It is stored before the
// adjustment so that code run from there sees the new state. The changed mask limits that
// adjustment to entering or leaving fullscreen; maximizing alone does not trigger it.
gboolean VentanaGtk::al_cambiar_estado(GtkWidget*, GdkEventWindowState* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    v->estado_ = e->new_window_state;
    if ((e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0)
        v->ajustar_a_pantalla_completa();
    return FALSE;
}

} // namespace tinda::gtk
