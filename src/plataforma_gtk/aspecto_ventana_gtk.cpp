// Cómo se ve la ventana: los botones propios cuando la página dibuja la barra de título, su
// estilo, el fondo translúcido donde hay compositor y el tema claro u oscuro.

#include "plataforma_gtk/ventana_gtk.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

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

// La carpeta del tema de iconos que contiene `ruta` ("/usr/share/icons/Adwaita/").
std::optional<std::string> carpeta_tema(GtkIconTheme* tema, std::string_view ruta) {
    g_auto(GStrv) rutas = nullptr;
    gint n = 0;
    gtk_icon_theme_get_search_path(tema, &rutas, &n);
    std::optional<std::string> carpeta;
    for (gint i = 0; i < n && !carpeta; ++i) {
        const std::string base = std::string(rutas[i]) + "/";
        const auto fin = ruta.starts_with(base) ? ruta.find('/', base.size()) : ruta.npos;
        if (fin != ruta.npos)
            carpeta = std::string(ruta.substr(0, fin + 1));
    }
    return carpeta;
}

// Los iconos simbólicos en SVG cargan librsvg, unos 6 MiB residentes solo para estos tres
// iconos. Si el mismo tema trae el icono también en PNG simbólico, se usa ese: el de 24 px
// reducido a 10 no se distingue del SVG (8/255 por canal como mucho). Si no, el del nombre.
GtkWidget* imagen_simbolica(const char* icono, GtkWidget* ventana) {
    constexpr int lado = 10;
    constexpr int lado_png = 24;
    GtkIconTheme* tema = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(ventana));
    const int escala = gtk_widget_get_scale_factor(ventana);
    g_autoptr(GtkIconInfo) normal =
        gtk_icon_theme_lookup_icon_for_scale(tema, icono, lado, escala, GTK_ICON_LOOKUP_FORCE_SIZE);
    g_autoptr(GtkIconInfo) png =
        gtk_icon_theme_lookup_icon_for_scale(tema, icono, lado_png, escala, GTK_ICON_LOOKUP_NO_SVG);
    const char* ruta_normal = normal != nullptr ? gtk_icon_info_get_filename(normal) : nullptr;
    const char* ruta_png = png != nullptr ? gtk_icon_info_get_filename(png) : nullptr;
    const auto carpeta = ruta_normal != nullptr ? carpeta_tema(tema, ruta_normal) : std::nullopt;
    GtkWidget* imagen = nullptr;
    if (carpeta && ruta_png != nullptr && g_str_has_suffix(ruta_png, ".symbolic.png") &&
        carpeta == carpeta_tema(tema, ruta_png)) {
        g_autoptr(GFile) archivo = g_file_new_for_path(ruta_png);
        g_autoptr(GIcon) gicono = g_file_icon_new(archivo);
        imagen = gtk_image_new_from_gicon(gicono, GTK_ICON_SIZE_MENU);
    }
    if (imagen == nullptr)
        imagen = gtk_image_new_from_icon_name(icono, GTK_ICON_SIZE_MENU);
    gtk_image_set_pixel_size(GTK_IMAGE(imagen), lado);
    return imagen;
}

GtkWidget* boton(const char* icono, const char* clase, const std::string& nombre,
                 GCallback al_pulsar, GtkWidget* ventana) {
    GtkWidget* b = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(b), imagen_simbolica(icono, ventana));
    gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(b, FALSE);
    // La ayuda y el nombre que leen los lectores de pantalla (sin él, el del icono en inglés).
    gtk_widget_set_tooltip_text(b, nombre.c_str());
    atk_object_set_name(gtk_widget_get_accessible(b), nombre.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(b), clase);
    g_signal_connect(b, "clicked", al_pulsar, ventana);
    gtk_widget_show_all(b);
    return b;
}

} // namespace

void instalar_estilo_ventanas(GdkScreen* pantalla) {
    g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(css, estilo_botones, -1, &error))
        registro::aviso(registro::lib, texto_gerror(error, "estilo de los botones de ventana"));
    gtk_style_context_add_provider_for_screen(pantalla, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget* VentanaGtk::crear_botones(const plataforma::TextosBotones& textos) {
    GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 7);
    gtk_style_context_add_class(gtk_widget_get_style_context(caja), "tinda-controles");
    gtk_widget_set_halign(caja, GTK_ALIGN_START);
    gtk_widget_set_valign(caja, GTK_ALIGN_START);
    gtk_widget_set_margin_start(caja, margen_botones_x);
    gtk_widget_set_margin_top(caja, margen_botones_y);
    gtk_container_add(GTK_CONTAINER(caja), boton("window-close-symbolic", "cerrar", textos.cerrar,
                                                 G_CALLBACK(pulsar_cerrar), ventana_));
    gtk_container_add(GTK_CONTAINER(caja),
                      boton("window-minimize-symbolic", "minimizar", textos.minimizar,
                            G_CALLBACK(pulsar_minimizar), ventana_));
    gtk_container_add(GTK_CONTAINER(caja),
                      boton("window-maximize-symbolic", "maximizar", textos.maximizar,
                            G_CALLBACK(pulsar_maximizar), ventana_));
    gtk_widget_show(caja);
    controles_ = caja;
    return caja;
}

void VentanaGtk::preparar_transparencia() {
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

void VentanaGtk::al_realizar(GtkWidget*, gpointer yo) {
    static_cast<VentanaGtk*>(yo)->aplicar_fondo();
}

void VentanaGtk::al_cambiar_composicion(GdkScreen*, gpointer yo) {
    static_cast<VentanaGtk*>(yo)->aplicar_fondo();
}

} // namespace tinda::gtk
