#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <gio/gio.h>

#include "linux/carpetas_usuario.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"
#include "plataforma_gtk/sistema_gtk.hpp"

namespace tinda::gtk {

namespace {

Resultado<std::string> uri_de(const std::filesystem::path& ruta) {
    GError* error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(ruta.c_str(), nullptr, &error);
    if (uri == nullptr)
        return fallo_gerror(error, {}, "ruta no válida");
    return std::string(uri);
}

// Tipos que un doble clic instala o ejecuta aunque GIO no los tenga por ejecutables:
// lanzadores, paquetes e instaladores, archivos de Java y programas de Windows.
constexpr const char* tipos_programa[] = {
    "application/x-desktop",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.snap",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-shellscript",
    "application/x-sharedlib",
};

} // namespace

bool puede_ser_programa(const char* tipo) {
    if (g_content_type_can_be_executable(tipo))
        return true;
    for (const char* t : tipos_programa)
        if (g_content_type_is_a(tipo, t))
            return true;
    return false;
}

namespace {

// El tipo que usará el abridor (el de g_file_query_info, con lectura del contenido si el
// nombre no basta), o nada si no se puede saber.
std::optional<std::string> tipo_de(const std::filesystem::path& ruta) {
    g_autoptr(GFile) archivo = g_file_new_for_path(ruta.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(archivo, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info == nullptr)
        return std::nullopt;
    std::optional<std::string> tipo;
    if (const char* t = g_file_info_get_content_type(info))
        tipo = t;
    return tipo;
}

std::string texto_y_libera(gchar* texto, const char* respaldo) {
    g_autofree gchar* propio = texto;
    return propio != nullptr ? propio : respaldo;
}

} // namespace

// g_get_user_special_dir guarda su valor la primera vez: se lee user-dirs.dirs cada vez.
Resultado<std::filesystem::path> AplicacionGtk::carpeta_descargas() {
    return carpeta_descargas_xdg(entorno_del_proceso);
}

Resultado<void> AplicacionGtk::abrir_archivo(const std::filesystem::path& ruta) {
    auto uri = uri_de(ruta);
    if (!uri)
        return fallo(uri.error());
    return lanzar_por_defecto(*uri);
}

Resultado<void> AplicacionGtk::mostrar_archivo(const std::filesystem::path& ruta) {
    char* canonica = ::realpath(ruta.c_str(), nullptr);
    if (canonica == nullptr)
        return fallo(std::strerror(errno));
    const std::filesystem::path real = canonica;
    std::free(canonica);
    auto uri = uri_de(real);
    if (!uri)
        return fallo(uri.error());

    auto carpeta = uri_de(real.parent_path());
    if (!carpeta)
        return fallo(carpeta.error());

    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return lanzar_por_defecto(*carpeta);
    // Sin esperar: arrancar un gestor de archivos puede tardar segundos y la interfaz no se
    // detiene por eso. Si ninguno lo ofrece, se abre la carpeta que lo contiene.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri->c_str());
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 25000, nullptr,
        [](GObject* origen, GAsyncResult* res, gpointer datos) {
            std::unique_ptr<std::string> carpeta_uri(static_cast<std::string*>(datos));
            g_autoptr(GVariant) r =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(origen), res, nullptr);
            if (r != nullptr)
                return;
            if (auto abierta = lanzar_por_defecto(*carpeta_uri); !abierta)
                registro::aviso(registro::lib,
                                "no se pudo mostrar la carpeta de la descarga: " + abierta.error());
        },
        new std::string(*carpeta));
    return {};
}

} // namespace tinda::gtk

namespace tinda::gtk {

// Las preguntas de apertura: una a la vez. La página puede pedir abrir muchas veces seguidas:
// la misma pregunta repetida se contesta "no" al momento y las de otros archivos esperan su
// turno, pocas.
struct PreguntasApertura {
    struct Pendiente {
        std::filesystem::path ruta;
        std::function<void(bool)> respuesta;
    };
    std::optional<Pendiente> abierta;
    GtkWidget* dialogo = nullptr; // el de abierta, mientras nadie lo contesta
    std::deque<Pendiente> en_espera;
    static constexpr std::size_t max_en_espera = 4;
};

namespace {

// Lo que lleva cada diálogo: con quién hablar al contestar.
struct DatosDialogo {
    std::shared_ptr<PreguntasApertura> preguntas;
    AplicacionGtk* app;
};

void contestar(std::function<void(bool)>& respuesta, bool abrir) {
    if (respuesta)
        sin_excepciones(registro::lib, "la respuesta a abrir una descarga",
                        [&] { std::exchange(respuesta, nullptr)(abrir); });
}

void preguntar(AplicacionGtk& app, const std::shared_ptr<PreguntasApertura>& preguntas);

// Contestada la abierta, la siguiente que espera (si nadie abrió otra mientras tanto).
void siguiente(AplicacionGtk& app, const std::shared_ptr<PreguntasApertura>& p) {
    if (p->abierta || p->en_espera.empty())
        return;
    p->abierta = std::move(p->en_espera.front());
    p->en_espera.pop_front();
    preguntar(app, p);
}

void preguntar(AplicacionGtk& app, const std::shared_ptr<PreguntasApertura>& p) {
    const auto& ruta = p->abierta->ruta;
    const auto tipo = tipo_de(ruta);
    const std::string nombre = ruta.filename().string();
    const std::string descripcion =
        tipo ? texto_y_libera(g_content_type_get_description(tipo->c_str()), tipo->c_str())
             : std::string("desconocido");
    std::string programa = "la aplicación predeterminada";
    if (tipo) {
        g_autoptr(GAppInfo) a = g_app_info_get_default_for_type(tipo->c_str(), FALSE);
        if (a != nullptr)
            programa = g_app_info_get_display_name(a);
    }

    GtkWindow* padre = nullptr;
    if (auto* v = dynamic_cast<VentanaGtk*>(app.ventana("principal")))
        padre = v->gtk_ventana();
    GtkWidget* dialogo = gtk_message_dialog_new(
        padre, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "¿Abrir «%s»?", nombre.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialogo),
        "Es de tipo «%s» y puede ser un programa. Se abrirá con %s. Ábralo solo si confía en "
        "quien se lo envió.",
        descripcion.c_str(), programa.c_str());
    gtk_window_set_title(GTK_WINDOW(dialogo), "Abrir descarga");
    gtk_dialog_add_buttons(GTK_DIALOG(dialogo), "Cancelar", GTK_RESPONSE_CANCEL, "Abrir",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_CANCEL);
    p->dialogo = dialogo;

    // Cancelar es lo de por defecto; Escape o cerrar el diálogo también cancelan.
    auto* datos = new DatosDialogo{p, &app};
    g_signal_connect(dialogo, "response", G_CALLBACK(+[](GtkDialog* d, gint id, gpointer dato) {
                         const auto* dd = static_cast<DatosDialogo*>(dato);
                         // destroy libera dd: se copia antes lo que hace falta después.
                         auto pp = dd->preguntas;
                         AplicacionGtk* aa = dd->app;
                         if (pp->dialogo != GTK_WIDGET(d) || !pp->abierta)
                             return;
                         auto abierta = std::move(*pp->abierta);
                         pp->abierta.reset();
                         pp->dialogo = nullptr;
                         gtk_widget_destroy(GTK_WIDGET(d));
                         contestar(abierta.respuesta, id == GTK_RESPONSE_ACCEPT);
                         siguiente(*aa, pp);
                     }),
                     datos);
    // Destruido sin respuesta (al cerrar la ventana principal o al salir): "no" a todas, y no
    // se abre ningún diálogo más.
    g_signal_connect(dialogo, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer dato) {
                         std::unique_ptr<DatosDialogo> dd(static_cast<DatosDialogo*>(dato));
                         auto pp = dd->preguntas;
                         if (pp->dialogo != w)
                             return;
                         pp->dialogo = nullptr;
                         auto abierta = std::exchange(pp->abierta, std::nullopt);
                         auto en_espera = std::exchange(pp->en_espera, {});
                         if (abierta)
                             contestar(abierta->respuesta, false);
                         for (auto& e : en_espera)
                             contestar(e.respuesta, false);
                     }),
                     datos);
    gtk_widget_show_all(dialogo);
}

} // namespace

void AplicacionGtk::confirmar_apertura(const std::filesystem::path& ruta,
                                       std::function<void(bool)> respuesta) {
    // Sin tipo conocido no se sabe qué haría el abridor: se pregunta también.
    const auto tipo = tipo_de(ruta);
    if (tipo && !puede_ser_programa(tipo->c_str()))
        return respuesta(true);

    if (!preguntas_apertura_)
        preguntas_apertura_ = std::make_shared<PreguntasApertura>();
    auto& p = *preguntas_apertura_;
    const bool repetida =
        (p.abierta && p.abierta->ruta == ruta) ||
        std::any_of(p.en_espera.begin(), p.en_espera.end(),
                    [&](const PreguntasApertura::Pendiente& e) { return e.ruta == ruta; });
    if (repetida || p.en_espera.size() >= PreguntasApertura::max_en_espera) {
        registro::aviso(registro::lib,
                        repetida ? "ya se pregunta si abrir «" + ruta.filename().string() + "»"
                                 : "demasiadas preguntas de apertura en espera");
        if (repetida && p.dialogo != nullptr)
            gtk_window_present(GTK_WINDOW(p.dialogo));
        return respuesta(false);
    }
    if (p.abierta) {
        p.en_espera.push_back({ruta, std::move(respuesta)});
        return;
    }
    p.abierta = PreguntasApertura::Pendiente{ruta, std::move(respuesta)};
    preguntar(*this, preguntas_apertura_);
}

} // namespace tinda::gtk
