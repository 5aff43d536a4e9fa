#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gio/gio.h>

#include "nucleo/comun/registro.hpp"
#include "nucleo/descargas/nombres.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

std::string texto_error(GError* error, const char* respaldo) {
    std::string t = error != nullptr ? error->message : respaldo;
    g_clear_error(&error);
    return t;
}

Resultado<std::string> uri_de(const std::filesystem::path& ruta) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(ruta.c_str(), nullptr, &error);
    if (uri == nullptr)
        return fallo(texto_error(error, "ruta no válida"));
    std::string r = uri;
    g_free(uri);
    return r;
}

} // namespace

// g_get_user_special_dir guarda su valor la primera vez: se lee user-dirs.dirs cada vez.
Resultado<std::filesystem::path> AplicacionGtk::carpeta_descargas() {
    return descargas::carpeta_descargas_xdg(entorno_del_proceso);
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

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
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
            GError* error = nullptr;
            GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(origen), res, &error);
            if (r != nullptr) {
                g_variant_unref(r);
                return;
            }
            g_clear_error(&error);
            if (auto abierta = lanzar_por_defecto(*carpeta_uri); !abierta)
                registro::aviso(registro::lib,
                                "no se pudo mostrar la carpeta de la descarga: " + abierta.error());
        },
        new std::string(*carpeta));
    g_object_unref(bus);
    return {};
}

} // namespace tinda::gtk
