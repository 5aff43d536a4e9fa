#include "plataforma_gtk/activacion_gtk.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tinda::gtk {

namespace {

constexpr const char* variable_activacion = "XDG_ACTIVATION_TOKEN";
constexpr const char* variable_arranque = "DESKTOP_STARTUP_ID";
constexpr const char* clave_activacion = "activation-token";
constexpr const char* clave_arranque = "desktop-startup-id";
constexpr const char* clave_fichas = "tinda-fichas-lanzamiento";
// Las de los escritorios conocidos son de decenas de bytes.
constexpr std::size_t maximo_ficha = 1024;

// Solo en el hilo principal.
std::optional<std::string> ficha_actual;

gpointer clase_padre = nullptr;

std::optional<std::string> variable_valida(const char* nombre) {
    const char* valor = g_getenv(nombre);
    if (valor == nullptr || !ficha_valida(valor))
        return std::nullopt;
    return std::string(valor);
}

void anadir(GVariantBuilder* datos, const char* clave, const std::optional<std::string>& valor) {
    if (valor)
        g_variant_builder_add(datos, "{sv}", clave, g_variant_new_string(valor->c_str()));
}

// GtkApplication solo reenvía DESKTOP_STARTUP_ID, y lo lee del entorno cuando gtk_init ya
// pudo quitarlo; la ficha de Wayland no la reenvía. Se mandan las dos, leídas al arrancar.
void anadir_datos_plataforma(GApplication* app, GVariantBuilder* datos) {
    G_APPLICATION_CLASS(clase_padre)->add_platform_data(app, datos);
    const auto* fichas =
        static_cast<const FichasLanzamiento*>(g_object_get_data(G_OBJECT(app), clave_fichas));
    if (fichas == nullptr)
        return;
    anadir(datos, clave_activacion, fichas->activacion);
    anadir(datos, clave_arranque, fichas->arranque);
}

void iniciar_clase(gpointer clase, gpointer) {
    clase_padre = g_type_class_peek_parent(clase);
    G_APPLICATION_CLASS(clase)->add_platform_data = anadir_datos_plataforma;
}

GType tipo_aplicacion() {
    static const GType tipo = [] {
        GTypeQuery padre{};
        g_type_query(GTK_TYPE_APPLICATION, &padre);
        return g_type_register_static_simple(GTK_TYPE_APPLICATION, "TindaAplicacionGtk",
                                             padre.class_size, iniciar_clase, padre.instance_size,
                                             nullptr, GTypeFlags(0));
    }();
    return tipo;
}

const char* buscar(GVariant* datos, const char* clave) {
    const char* valor = nullptr;
    if (!g_variant_lookup(datos, clave, "&s", &valor) || !ficha_valida(valor))
        return nullptr;
    return valor;
}

#ifdef GDK_WINDOWING_X11
// La hora del clic que lanzó el programa, si el id la lleva ("…_TIME<n>").
guint32 hora_de_arranque(const std::string& id, guint32 si_no) {
    const auto pos = id.find("_TIME");
    if (pos == std::string::npos)
        return si_no;
    const char* inicio = id.c_str() + pos + 5;
    char* fin = nullptr;
    errno = 0;
    const unsigned long hora = std::strtoul(inicio, &fin, 10);
    if (fin == inicio || errno != 0 || hora > G_MAXUINT32)
        return si_no;
    return static_cast<guint32>(hora);
}
#endif

bool presentar_con_ficha(GtkWindow* ventana, const std::string& ficha, guint32 hora) {
    GdkDisplay* pantalla = gtk_widget_get_display(GTK_WIDGET(ventana));
#ifdef GDK_WINDOWING_WAYLAND
    // GDK la gasta en la siguiente petición de foco (xdg_activation_v1.activate).
    if (GDK_IS_WAYLAND_DISPLAY(pantalla)) {
        gdk_wayland_display_set_startup_notification_id(pantalla, ficha.c_str());
        gtk_window_present_with_time(ventana, hora);
        return true;
    }
#endif
#ifdef GDK_WINDOWING_X11
    // _NET_STARTUP_ID en la ventana, fin del aviso de arranque del lanzador y la hora del clic
    // para _NET_ACTIVE_WINDOW.
    if (GDK_IS_X11_DISPLAY(pantalla)) {
        gtk_window_set_startup_id(ventana, ficha.c_str());
        gtk_window_present_with_time(ventana, hora_de_arranque(ficha, hora));
        return true;
    }
#endif
    (void)pantalla;
    (void)hora;
    return false;
}

} // namespace

bool ficha_valida(const std::string& ficha) {
    if (ficha.empty() || ficha.size() > maximo_ficha ||
        !g_utf8_validate(ficha.data(), static_cast<gssize>(ficha.size()), nullptr))
        return false;
    for (unsigned char c : ficha)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

FichasLanzamiento fichas_del_entorno() {
    return {variable_valida(variable_activacion), variable_valida(variable_arranque)};
}

void olvidar_fichas_del_entorno() {
    g_unsetenv(variable_activacion);
    g_unsetenv(variable_arranque);
}

GtkApplication* crear_aplicacion(const char* id, GApplicationFlags banderas,
                                 const FichasLanzamiento& fichas) {
    auto* app = GTK_APPLICATION(
        g_object_new(tipo_aplicacion(), "application-id", id, "flags", banderas, nullptr));
    g_object_set_data_full(G_OBJECT(app), clave_fichas, new FichasLanzamiento(fichas),
                           [](gpointer f) { delete static_cast<FichasLanzamiento*>(f); });
    return app;
}

std::optional<std::string> ficha_de_plataforma(GVariant* datos) {
    if (datos == nullptr || !g_variant_is_of_type(datos, G_VARIANT_TYPE_VARDICT))
        return std::nullopt;
    const char* activacion = buscar(datos, clave_activacion);
    const char* arranque = buscar(datos, clave_arranque);
    const char* ficha = arranque;
#ifdef GDK_WINDOWING_WAYLAND
    // Quien lanza desde Wayland con GLib antigua pone la ficha solo como id de arranque.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) && activacion != nullptr)
        ficha = activacion;
#endif
    if (ficha == nullptr)
        return std::nullopt;
    return std::string(ficha);
}

FichaEnCurso::FichaEnCurso(std::optional<std::string> ficha) : anterior_(std::move(ficha_actual)) {
    ficha_actual = std::move(ficha);
}

FichaEnCurso::~FichaEnCurso() {
    ficha_actual = std::move(anterior_);
}

const std::optional<std::string>& ficha_en_curso() {
    return ficha_actual;
}

void presentar(GtkWindow* ventana) {
    const guint32 hora = gtk_get_current_event_time();
    if (ficha_actual && presentar_con_ficha(ventana, *ficha_actual, hora))
        return;
    // Sin ficha el escritorio puede no dar el foco: que al menos se note que la ventana lo
    // pide. En Wayland GTK 3 no tiene urgencia; allí decide el compositor.
    if (!gtk_window_is_active(ventana))
        gtk_window_set_urgency_hint(ventana, TRUE);
    gtk_window_present_with_time(ventana, hora);
}

void atendida(GtkWindow* ventana) {
    if (gtk_window_get_urgency_hint(ventana))
        gtk_window_set_urgency_hint(ventana, FALSE);
}

} // namespace tinda::gtk
