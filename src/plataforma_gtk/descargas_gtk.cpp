// Las descargas que empieza la vista web por su cuenta. WebKit avisa en el contexto; cada una
// se lleva a los manejadores de la ventana cuya vista la empezó, buscada por etiqueta en cada
// señal (la ventana puede cerrarse mientras baja).

#include <memory>
#include <optional>
#include <string>

#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/ventana_gtk.hpp"

namespace tinda::gtk {

namespace {

struct Seguimiento {
    AplicacionGtk* app;
    std::string etiqueta;
    bool fallida = false;
    std::optional<std::filesystem::path> ruta;
};

const plataforma::ManejadoresVista* manejadores_de(Seguimiento& s) {
    auto* v = dynamic_cast<VentanaGtk*>(s.app->ventana(s.etiqueta));
    return v == nullptr ? nullptr : &v->manejadores();
}

std::optional<std::filesystem::path> ruta_de_uri(const char* uri) {
    if (uri == nullptr)
        return std::nullopt;
    char* nombre = g_filename_from_uri(uri, nullptr, nullptr);
    if (nombre == nullptr)
        return std::nullopt;
    std::filesystem::path ruta(nombre);
    g_free(nombre);
    return ruta;
}

gboolean al_decidir_destino(WebKitDownload* d, const char* sugerido, gpointer datos) {
    auto& s = *static_cast<Seguimiento*>(datos);
    const auto* m = manejadores_de(s);
    if (m == nullptr || !m->destino_descarga)
        return FALSE;
    auto destino = m->destino_descarga(sugerido != nullptr ? sugerido : "");
    if (!destino)
        return FALSE; // el destino de la vista
    // Sin permiso de sobrescribir: si el nombre se ocupa entretanto, falla en vez de pisar.
    webkit_download_set_allow_overwrite(d, FALSE);
    gchar* uri = g_filename_to_uri(destino->c_str(), nullptr, nullptr);
    if (uri == nullptr)
        return FALSE;
    webkit_download_set_destination(d, uri);
    g_free(uri);
    return TRUE;
}

void al_crear_destino(WebKitDownload*, const char* destino, gpointer datos) {
    static_cast<Seguimiento*>(datos)->ruta = ruta_de_uri(destino);
}

std::string url_de(WebKitDownload* d) {
    WebKitURIRequest* peticion = webkit_download_get_request(d);
    const char* uri = peticion != nullptr ? webkit_uri_request_get_uri(peticion) : nullptr;
    return uri != nullptr ? uri : "";
}

void terminar(WebKitDownload* d, Seguimiento& s, bool ok) {
    if (s.fallida)
        return; // "finished" llega también tras "failed": el fallo ya fue el final
    s.fallida = !ok;
    if (!s.ruta)
        s.ruta = ruta_de_uri(webkit_download_get_destination(d));
    const auto* m = manejadores_de(s);
    if (m != nullptr && m->fin_descarga)
        m->fin_descarga(url_de(d), s.ruta, ok);
}

void al_fallar(WebKitDownload* d, GError*, gpointer datos) {
    auto& s = *static_cast<Seguimiento*>(datos);
    terminar(d, s, false);
}

void al_terminar(WebKitDownload* d, gpointer datos) {
    terminar(d, *static_cast<Seguimiento*>(datos), true);
}

void al_empezar(WebKitWebContext*, WebKitDownload* d, gpointer datos) {
    auto* app = static_cast<AplicacionGtk*>(datos);
    auto etiqueta = app->etiqueta_de(webkit_download_get_web_view(d));
    if (etiqueta.empty())
        return; // no es de ninguna de nuestras ventanas: lo de WebKit
    auto* s = new Seguimiento{app, std::move(etiqueta), false, std::nullopt};
    g_object_set_data_full(G_OBJECT(d), "tinda-seguimiento", s,
                           [](gpointer p) { delete static_cast<Seguimiento*>(p); });
    g_signal_connect(d, "decide-destination", G_CALLBACK(al_decidir_destino), s);
    g_signal_connect(d, "created-destination", G_CALLBACK(al_crear_destino), s);
    g_signal_connect(d, "failed", G_CALLBACK(al_fallar), s);
    g_signal_connect(d, "finished", G_CALLBACK(al_terminar), s);
}

} // namespace

void AplicacionGtk::vigilar_descargas() {
    g_signal_connect(contexto_, "download-started", G_CALLBACK(al_empezar), this);
}

} // namespace tinda::gtk
