#include "plataforma_gtk/ventana_gtk.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"
#include "plataforma_gtk/navegacion_gtk.hpp"
#include "plataforma_gtk/sistema_gtk.hpp"

namespace tinda::gtk {

namespace {

using plataforma::EventoVentana;
using plataforma::TipoEventoVentana;

// El fondo claro de la página: lo que se ve donde no hay compositor que mezcle.
constexpr GdkRGBA fondo_opaco{0xf7 / 255.0, 0xf7 / 255.0, 0xf9 / 255.0, 1.0};
constexpr GdkRGBA fondo_transparente{0, 0, 0, 0};

constexpr int margen_botones_x = 16;
constexpr int margen_botones_y = 14;

constexpr const char* estilo_botones = R"CSS(
.tinda-controles button {
    min-width: 14px; min-height: 14px; padding: 0; margin: 0;
    border-radius: 50%; border: 1px solid rgba(0, 0, 0, 0.14);
    background-image: none; background-color: rgba(255, 255, 255, 0.55);
    box-shadow: none; -gtk-icon-shadow: none; color: rgba(0, 0, 0, 0.55);
    transition: background-color 120ms ease-out, color 120ms ease-out;
}
.tinda-controles button:hover { background-color: rgba(0, 0, 0, 0.12); color: rgba(0, 0, 0, 0.8); }
.tinda-controles button:active { background-color: rgba(0, 0, 0, 0.22); }
.tinda-controles button.cerrar:hover { background-color: #e0443e; border-color: #c13a35; color: #fff; }
.tinda-controles button.cerrar:active { background-color: #b8322d; }
)CSS";

// Los botones solo conocen su GtkWindow, nunca la VentanaGtk: viven y mueren con la ventana.
void pulsar_cerrar(GtkButton*, gpointer ventana) {
    gtk_window_close(GTK_WINDOW(ventana));
}
void pulsar_minimizar(GtkButton*, gpointer ventana) {
    gtk_window_iconify(GTK_WINDOW(ventana));
}
void pulsar_maximizar(GtkButton*, gpointer ventana) {
    auto* w = GTK_WINDOW(ventana);
    if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
    else
        gtk_window_maximize(w);
}

GtkWidget* boton(const char* icono, const char* clase, const char* ayuda, GCallback al_pulsar,
                 GtkWidget* ventana) {
    GtkWidget* b = gtk_button_new();
    GtkWidget* imagen = gtk_image_new_from_icon_name(icono, GTK_ICON_SIZE_MENU);
    gtk_image_set_pixel_size(GTK_IMAGE(imagen), 10);
    gtk_button_set_image(GTK_BUTTON(b), imagen);
    gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(b, FALSE);
    gtk_widget_set_tooltip_text(b, ayuda);
    gtk_style_context_add_class(gtk_widget_get_style_context(b), clase);
    g_signal_connect(b, "clicked", al_pulsar, ventana);
    gtk_widget_show_all(b);
    return b;
}

// Ninguna excepción sale de una señal de GTK o WebKit.
template <class F> auto proteger(const char* donde, F&& f, decltype(f()) si_falla) {
    auto r = si_falla;
    sin_excepciones(registro::lib, donde, [&] { r = f(); });
    return r;
}

void al_terminar_guion(GObject* vista, GAsyncResult* resultado, gpointer) {
    GError* error = nullptr;
    JSCValue* valor =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
    if (valor != nullptr)
        g_object_unref(valor);
    if (error != nullptr) {
        registro::aviso(registro::lib,
                        std::string("no se pudo ejecutar un guion: ") + error->message);
        g_error_free(error);
    }
}

} // namespace

void instalar_estilo_ventanas(GdkScreen* pantalla) {
    GtkCssProvider* css = gtk_css_provider_new();
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(css, estilo_botones, -1, &error)) {
        registro::aviso(registro::lib,
                        std::string("estilo de los botones de ventana: ") + error->message);
        g_clear_error(&error);
    }
    gtk_style_context_add_provider_for_screen(pantalla, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

VentanaGtk::VentanaGtk(AplicacionGtk& app, const plataforma::ConfigVentana& config,
                       WebKitWebContext* contexto)
    : app_(app), etiqueta_(config.etiqueta), manejadores_(config.manejadores),
      transparente_(config.transparente) {
    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    auto anadir_guion = [contenido](const std::string& fuente) {
        WebKitUserScript* guion =
            webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenido, guion);
        webkit_user_script_unref(guion);
    };
    if (config.guion_inicio)
        anadir_guion(*config.guion_inicio);
    if (config.guion_api)
        anadir_guion(*config.guion_api);

    vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto,
                                          "user-content-manager", contenido, nullptr));
    g_object_ref_sink(vista_);
    g_object_unref(contenido);

    ventana_ = gtk_application_window_new(app_.gtk_app());
    g_object_ref(ventana_);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(ventana_), FALSE);
    gtk_window_set_title(GTK_WINDOW(ventana_), config.titulo.c_str());
    pantalla_ = gtk_widget_get_screen(ventana_);

    if (transparente_) {
        // El visual se elige antes de realizar la ventana; sin compositor, ARGB se vería negro.
        GdkVisual* rgba = gdk_screen_get_rgba_visual(pantalla_);
        if (rgba != nullptr && gdk_screen_is_composited(pantalla_)) {
            gtk_widget_set_visual(ventana_, rgba);
            visual_rgba_ = true;
        }
        g_signal_connect(pantalla_, "composited-changed", G_CALLBACK(al_cambiar_composicion), this);
        // La pista de desenfoque va en la ventana X, que existe al realizarse.
        g_signal_connect(ventana_, "realize", G_CALLBACK(al_realizar), this);
    }
    aplicar_fondo();

    GtkWidget* contenido_ventana = GTK_WIDGET(vista_);
    if (config.barra_integrada) {
        // Decoración del lado del cliente sin barra: GTK pone los bordes de redimensionar (y la
        // sombra, si el gestor de ventanas la admite) y la página llega hasta arriba.
        GtkWidget* barra = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_window_set_titlebar(GTK_WINDOW(ventana_), barra);
        gtk_widget_hide(barra);
        GtkWidget* capas = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(capas), GTK_WIDGET(vista_));
        gtk_overlay_add_overlay(GTK_OVERLAY(capas), crear_botones());
        contenido_ventana = capas;
    }
    caja_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(caja_), contenido_ventana, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(ventana_), caja_);
    gtk_widget_show(GTK_WIDGET(vista_));
    gtk_widget_show(contenido_ventana);
    gtk_widget_show(caja_);

    GdkGeometry geometria{};
    geometria.min_width = static_cast<gint>(std::lround(config.minimo.ancho));
    geometria.min_height = static_cast<gint>(std::lround(config.minimo.alto));
    gtk_window_set_geometry_hints(GTK_WINDOW(ventana_), nullptr, &geometria, GDK_HINT_MIN_SIZE);
    gtk_window_set_default_size(GTK_WINDOW(ventana_),
                                static_cast<gint>(std::lround(config.tamano.ancho)),
                                static_cast<gint>(std::lround(config.tamano.alto)));

    g_signal_connect(ventana_, "delete-event", G_CALLBACK(al_pedir_cierre), this);
    g_signal_connect(ventana_, "destroy", G_CALLBACK(al_destruir), this);
    g_signal_connect(ventana_, "focus-in-event", G_CALLBACK(al_cambiar_enfoque), this);
    g_signal_connect(ventana_, "focus-out-event", G_CALLBACK(al_cambiar_enfoque), this);
    g_signal_connect(ventana_, "window-state-event", G_CALLBACK(al_cambiar_estado), this);
    g_signal_connect(ventana_, "key-press-event", G_CALLBACK(al_tecla), this);
    g_signal_connect(ventana_, "key-release-event", G_CALLBACK(al_tecla), this);
    g_signal_connect(vista_, "notify::title", G_CALLBACK(al_cambiar_titulo), this);
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(al_decidir), this);
    g_signal_connect(vista_, "load-failed", G_CALLBACK(al_fallar_carga), this);
    g_signal_connect(vista_, "create", G_CALLBACK(al_crear), this);

    if (!config.url.empty())
        webkit_web_view_load_uri(vista_, config.url.c_str());
}

VentanaGtk::~VentanaGtk() {
    cancelar_mostrar();
    if (pantalla_ != nullptr)
        g_signal_handlers_disconnect_by_data(pantalla_, this);
    g_signal_handlers_disconnect_by_data(vista_, this);
    g_signal_handlers_disconnect_by_data(ventana_, this);
    if (!destruida_ && barra_menu_ != nullptr)
        g_signal_handlers_disconnect_by_data(barra_menu_, this);
    if (!destruida_)
        gtk_widget_destroy(ventana_);
    g_object_unref(vista_);
    g_object_unref(ventana_);
}

GtkWidget* VentanaGtk::crear_botones() {
    GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 7);
    gtk_style_context_add_class(gtk_widget_get_style_context(caja), "tinda-controles");
    gtk_widget_set_halign(caja, GTK_ALIGN_START);
    gtk_widget_set_valign(caja, GTK_ALIGN_START);
    gtk_widget_set_margin_start(caja, margen_botones_x);
    gtk_widget_set_margin_top(caja, margen_botones_y);
    gtk_container_add(GTK_CONTAINER(caja), boton("window-close-symbolic", "cerrar", "Cerrar",
                                                 G_CALLBACK(pulsar_cerrar), ventana_));
    gtk_container_add(GTK_CONTAINER(caja),
                      boton("window-minimize-symbolic", "minimizar", "Minimizar",
                            G_CALLBACK(pulsar_minimizar), ventana_));
    gtk_container_add(GTK_CONTAINER(caja),
                      boton("window-maximize-symbolic", "maximizar", "Maximizar",
                            G_CALLBACK(pulsar_maximizar), ventana_));
    gtk_widget_show(caja);
    return caja;
}

bool VentanaGtk::puede_transparentar() const {
    return transparente_ && visual_rgba_ && gdk_screen_is_composited(pantalla_);
}

void VentanaGtk::aplicar_fondo() {
    const bool transparente = vidrio_clasico_ && puede_transparentar();
    gtk_widget_set_app_paintable(ventana_, transparente);
    webkit_web_view_set_background_color(vista_, transparente ? &fondo_transparente : &fondo_opaco);
    if (GdkWindow* w = gtk_widget_get_window(ventana_)) {
        // Los compositores que lo entienden desenfocan lo que hay detrás (el resto lo ignora).
        GdkAtom desenfoque = gdk_atom_intern_static_string("_KDE_NET_WM_BLUR_BEHIND_REGION");
        if (transparente)
            gdk_property_change(w, desenfoque, gdk_atom_intern_static_string("CARDINAL"), 32,
                                GDK_PROP_MODE_REPLACE, nullptr, 0);
        else
            gdk_property_delete(w, desenfoque);
        gtk_widget_queue_draw(ventana_);
    }
}

Resultado<bool> VentanaGtk::tiene_foco() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return gtk_window_is_active(GTK_WINDOW(ventana_)) != FALSE;
}

Resultado<void> VentanaGtk::poner_efectos(const std::vector<std::string>& materiales) {
    if (auto r = viva(); !r)
        return r;
    if (!materiales.empty()) {
        if (!puede_transparentar())
            return fallo("la pantalla no tiene compositor: la ventana no puede ser translúcida");
        vidrio_clasico_ = true;
    } else {
        vidrio_clasico_ = false;
    }
    aplicar_fondo();
    return {};
}

Resultado<void> VentanaGtk::vidrio_liquido(const plataforma::PeticionVidrioLiquido&) {
    return fallo("el vidrio líquido no existe en este sistema");
}

// GTK 3 no tiene tema por ventana: la preferencia es de la aplicación, y la vista web la
// sigue para prefers-color-scheme.
Resultado<void> VentanaGtk::poner_tema(bool oscuro) {
    if (auto r = viva(); !r)
        return r;
    GtkSettings* ajustes = gtk_widget_get_settings(ventana_);
    if (ajustes == nullptr)
        return fallo("sin ajustes de GTK");
    g_object_set(ajustes, "gtk-application-prefer-dark-theme", oscuro ? TRUE : FALSE, nullptr);
    return {};
}

void VentanaGtk::mostrar_pronto() {
    if (fuente_mostrar_ == 0 && !gtk_widget_get_visible(ventana_))
        fuente_mostrar_ = g_idle_add(&VentanaGtk::al_mostrar, this);
}

void VentanaGtk::cancelar_mostrar() {
    if (fuente_mostrar_ != 0)
        g_source_remove(fuente_mostrar_);
    fuente_mostrar_ = 0;
}

gboolean VentanaGtk::al_mostrar(gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    v->fuente_mostrar_ = 0;
    gtk_widget_show(v->ventana_);
    return G_SOURCE_REMOVE;
}

Resultado<void> VentanaGtk::viva() const {
    if (destruida_)
        return fallo("la ventana ya no existe");
    return {};
}

bool VentanaGtk::minimizada() const {
    return (estado_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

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
    gtk_window_move(GTK_WINDOW(ventana_), area.x + (area.width - ancho) / 2,
                    area.y + (area.height - alto) / 2);
    return {};
}

Resultado<bool> VentanaGtk::maximizada() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return (estado_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Resultado<bool> VentanaGtk::pantalla_completa() {
    if (auto r = viva(); !r)
        return fallo(r.error());
    return (estado_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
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
    GdkSeat* asiento = gdk_display_get_default_seat(gtk_widget_get_display(ventana_));
    GdkDevice* puntero = asiento != nullptr ? gdk_seat_get_pointer(asiento) : nullptr;
    if (puntero == nullptr)
        return fallo("sin puntero");
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(puntero, nullptr, &x, &y);
    // La página llama tras mover con el botón pulsado: no hay evento GTK del que sacar la hora.
    gtk_window_begin_move_drag(GTK_WINDOW(ventana_), 1, x, y, GDK_CURRENT_TIME);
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
    cancelar_mostrar();
    gtk_widget_hide(ventana_);
    return {};
}

Resultado<void> VentanaGtk::enfocar() {
    if (auto r = viva(); !r)
        return r;
    cancelar_mostrar();
    // Con GDK_CURRENT_TIME GTK pide en X11 la hora del servidor.
    gtk_window_present_with_time(GTK_WINDOW(ventana_), gtk_get_current_event_time());
    return {};
}

Resultado<void> VentanaGtk::poner_titulo(const std::string& titulo) {
    if (auto r = viva(); !r)
        return r;
    gtk_window_set_title(GTK_WINDOW(ventana_), titulo.c_str());
    return {};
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

void VentanaGtk::alternar_pantalla_completa() {
    if (destruida_)
        return;
    if ((estado_ & GDK_WINDOW_STATE_FULLSCREEN) != 0)
        gtk_window_unfullscreen(GTK_WINDOW(ventana_));
    else
        gtk_window_fullscreen(GTK_WINDOW(ventana_));
}

void VentanaGtk::poner_menu(GMenuModel* modelo) {
    if (destruida_ || barra_menu_ != nullptr || modelo == nullptr)
        return;
    barra_menu_ = gtk_menu_bar_new_from_model(modelo);
    gtk_widget_set_no_show_all(barra_menu_, TRUE);
    gtk_box_pack_start(GTK_BOX(caja_), barra_menu_, FALSE, FALSE, 0);
    g_signal_connect(barra_menu_, "deactivate", G_CALLBACK(al_desactivar_menu), this);
}

void VentanaGtk::alternar_menu() {
    if (gtk_widget_get_visible(barra_menu_)) {
        esconder_menu();
        return;
    }
    gtk_widget_show(barra_menu_);
    // Como F10: se abre el primer menú, con el teclado para recorrerlo.
    gtk_menu_shell_select_first(GTK_MENU_SHELL(barra_menu_), FALSE);
}

void VentanaGtk::esconder_menu() {
    if (barra_menu_ == nullptr || !gtk_widget_get_visible(barra_menu_))
        return;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(barra_menu_));
    gtk_widget_hide(barra_menu_);
}

gboolean VentanaGtk::al_tecla(GtkWidget*, GdkEventKey* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (v->barra_menu_ == nullptr)
        return FALSE;
    const bool alt = e->keyval == GDK_KEY_Alt_L || e->keyval == GDK_KEY_Alt_R;
    const auto otros = static_cast<guint>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK |
                                          GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
    if (e->type == GDK_KEY_PRESS) {
        // Alt con otra tecla, o con un botón o modificador ya pulsado, es un atajo, no el menú.
        v->solo_alt_ = alt && (e->state & otros) == 0;
        if (e->keyval == GDK_KEY_Escape && gtk_widget_get_visible(v->barra_menu_)) {
            v->esconder_menu();
            return TRUE;
        }
        return FALSE;
    }
    if (alt && v->solo_alt_ && (e->state & otros) == 0)
        v->alternar_menu();
    v->solo_alt_ = false;
    return FALSE;
}

void VentanaGtk::al_desactivar_menu(GtkMenuShell*, gpointer yo) {
    // Se eligió algo, Escape o un clic fuera: la barra vuelve a esconderse.
    auto* v = static_cast<VentanaGtk*>(yo);
    gtk_widget_hide(v->barra_menu_);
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
    webkit_web_view_evaluate_javascript(vista_, guion.c_str(), static_cast<gssize>(guion.size()),
                                        nullptr, nullptr, nullptr, &al_terminar_guion, nullptr);
    return {};
}

void VentanaGtk::al_evento(std::function<void(plataforma::EventoVentana&)> manejador) {
    if (manejador)
        manejadores_evento_.push_back(std::move(manejador));
}

void VentanaGtk::emitir(EventoVentana& evento) {
    // Copia: un manejador puede registrar otro.
    auto manejadores = manejadores_evento_;
    for (auto& m : manejadores)
        m(evento);
}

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
    v->destruida_ = true;
    v->cancelar_mostrar();
    g_signal_handlers_disconnect_by_data(v->vista_, v);
    g_signal_handlers_disconnect_by_data(v->ventana_, v);
    // La barra muere con la ventana.
    if (v->barra_menu_ != nullptr) {
        g_signal_handlers_disconnect_by_data(v->barra_menu_, v);
        v->barra_menu_ = nullptr;
    }
    if (v->pantalla_ != nullptr) {
        g_signal_handlers_disconnect_by_data(v->pantalla_, v);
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

gboolean VentanaGtk::al_cambiar_enfoque(GtkWidget*, GdkEventFocus* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    const bool enfocada = e->in != 0;
    v->solo_alt_ = false;
    // Con un menú abierto la barra sigue: el menú tiene el teclado, no es que se fuera el foco.
    if (!enfocada && v->barra_menu_ != nullptr &&
        gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(v->barra_menu_)) == nullptr)
        v->esconder_menu();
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

gboolean VentanaGtk::al_cambiar_estado(GtkWidget*, GdkEventWindowState* e, gpointer yo) {
    static_cast<VentanaGtk*>(yo)->estado_ = e->new_window_state;
    return FALSE;
}

void VentanaGtk::al_realizar(GtkWidget*, gpointer yo) {
    static_cast<VentanaGtk*>(yo)->aplicar_fondo();
}

void VentanaGtk::al_cambiar_composicion(GdkScreen*, gpointer yo) {
    static_cast<VentanaGtk*>(yo)->aplicar_fondo();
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

void VentanaGtk::aplazar(const std::string& url) {
    aplazadas_.push_back(url);
    if (aplazadas_.size() > max_aplazadas)
        aplazadas_.pop_front();
}

bool VentanaGtk::retirar_aplazada(const std::string& url) {
    auto it = std::find(aplazadas_.begin(), aplazadas_.end(), url);
    if (it == aplazadas_.end())
        return false;
    aplazadas_.erase(it);
    return true;
}

bool VentanaGtk::permitir(const std::string& url, const plataforma::HechosNavegacion& hechos) {
    if (!manejadores_.politica)
        return true;
    return manejadores_.politica(url, hechos);
}

namespace {

std::optional<std::string> referer_de(WebKitURIRequest* peticion) {
    if (SoupMessageHeaders* cabeceras = webkit_uri_request_get_http_headers(peticion))
        if (const char* r = soup_message_headers_get_one(cabeceras, "Referer"))
            return std::string(r);
    return std::nullopt;
}

// Lo que ya se sabe cuando la respuesta llega o la carga falla: es del marco principal.
constexpr plataforma::HechosNavegacion del_marco_principal{plataforma::Marco::Principal, false};

} // namespace

plataforma::HechosNavegacion VentanaGtk::hechos_de(WebKitNavigationAction* accion) {
    const gchar* documento = webkit_web_view_get_uri(vista_);
    return {marco_de(referer_de(webkit_navigation_action_get_request(accion)),
                     documento != nullptr ? documento : ""),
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
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(d));
        WebKitURIRequest* peticion = webkit_navigation_action_get_request(accion);
        const gchar* uri = webkit_uri_request_get_uri(peticion);
        if (uri == nullptr)
            return FALSE;
        const auto tipo_nav = webkit_navigation_action_get_navigation_type(accion);
        const bool enlace_o_formulario = tipo_nav == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                                         tipo_nav == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                         tipo_nav == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
        const auto hechos = hechos_de(accion);
        switch (decidir_accion(enlace_o_formulario, uri, hechos.marco)) {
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
            aplazar(uri);
            return FALSE;
        }
        return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* respuesta = WEBKIT_RESPONSE_POLICY_DECISION(d);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(respuesta))
            return FALSE;
        const gchar* uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(respuesta));
        if (uri == nullptr)
            return FALSE;
        retirar_aplazada(uri);
        if (permitir(uri, del_marco_principal))
            return FALSE; // lo de siempre: mostrar o descargar
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    default:
        return FALSE;
    }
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
            if (!v->retirar_aplazada(direccion))
                return FALSE;
            return v->permitir(direccion, del_marco_principal) ? FALSE : TRUE;
        },
        FALSE);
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

} // namespace tinda::gtk
