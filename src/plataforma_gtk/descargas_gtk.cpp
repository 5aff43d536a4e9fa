// Las descargas que empieza la vista web por su cuenta. WebKit avisa en el contexto; cada una
// se lleva a los manejadores de la ventana cuya vista la empezó, copiados al empezar (la
// ventana puede cerrarse mientras baja, y el final debe llegar igual). WebKit no dice qué
// marco empezó una descarga: lo dice la navegación que la trajo (decide-policy), por su
// dirección.

#include <memory>
#include <optional>
#include <string>

#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/ventana_gtk.hpp"

namespace tinda::gtk {

namespace {

struct Seguimiento {
    decltype(plataforma::ManejadoresVista::destino_descarga) destino;
    decltype(plataforma::ManejadoresVista::fin_descarga) fin;
    bool rechazada = false; // no empezó: sin destino ni final
    bool fallida = false;
    std::optional<std::filesystem::path> ruta;
};

std::optional<std::filesystem::path> ruta_de_uri(const char* uri) {
    if (uri == nullptr)
        return std::nullopt;
    g_autofree char* nombre = g_filename_from_uri(uri, nullptr, nullptr);
    if (nombre == nullptr)
        return std::nullopt;
    return std::filesystem::path(nombre);
}

gboolean al_decidir_destino(WebKitDownload* d, const char* sugerido, gpointer datos) {
    auto& s = *static_cast<Seguimiento*>(datos);
    // Cancelada: TRUE sin destino, que el de la vista no llegue a crearse.
    if (s.rechazada)
        return TRUE;
    if (!s.destino)
        return FALSE;
    auto destino = s.destino(sugerido != nullptr ? sugerido : "");
    g_autofree gchar* uri =
        destino ? g_filename_to_uri(destino->c_str(), nullptr, nullptr) : nullptr;
    if (uri == nullptr) {
        // Sin destino propio no se guarda: el de la vista puede estar ocupado, y el motor
        // borra lo que haya en un destino que no pudo crear.
        webkit_download_cancel(d);
        return TRUE;
    }
    // Es un archivo vacío que el núcleo creó para esta descarga: el motor lo sobrescribe.
    webkit_download_set_allow_overwrite(d, TRUE);
    webkit_download_set_destination(d, uri);
    s.ruta = std::move(destino);
    return TRUE;
}

void al_crear_destino(WebKitDownload*, const char* destino, gpointer datos) {
    auto& s = *static_cast<Seguimiento*>(datos);
    if (!s.ruta)
        s.ruta = ruta_de_uri(destino);
}

std::string url_de(WebKitDownload* d) {
    WebKitURIRequest* peticion = webkit_download_get_request(d);
    const char* uri = peticion != nullptr ? webkit_uri_request_get_uri(peticion) : nullptr;
    return uri != nullptr ? uri : "";
}

void terminar(WebKitDownload* d, Seguimiento& s, bool ok) {
    if (s.fallida || s.rechazada)
        return; // "finished" llega también tras "failed": el fallo ya fue el final
    s.fallida = !ok;
    if (!s.ruta)
        s.ruta = ruta_de_uri(webkit_download_get_destination(d));
    if (s.fin)
        s.fin(url_de(d), s.ruta, ok);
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
    auto* s = new Seguimiento{};
    auto* v = dynamic_cast<VentanaGtk*>(app->ventana(etiqueta));
    s->rechazada = v == nullptr;
    if (v != nullptr) {
        const auto& m = v->manejadores();
        s->destino = m.destino_descarga;
        s->fin = m.fin_descarga;
        if (m.inicio_descarga) {
            const auto url = url_de(d);
            s->rechazada = !m.inicio_descarga(url, v->hechos_de_descarga(url));
        }
    }
    g_object_set_data_full(G_OBJECT(d), "tinda-seguimiento", s,
                           [](gpointer p) { delete static_cast<Seguimiento*>(p); });
    g_signal_connect(d, "decide-destination", G_CALLBACK(al_decidir_destino), s);
    g_signal_connect(d, "created-destination", G_CALLBACK(al_crear_destino), s);
    g_signal_connect(d, "failed", G_CALLBACK(al_fallar), s);
    g_signal_connect(d, "finished", G_CALLBACK(al_terminar), s);
    if (s->rechazada)
        webkit_download_cancel(d);
}

} // namespace

void AplicacionGtk::vigilar_descargas() {
    g_signal_connect(contexto_, "download-started", G_CALLBACK(al_empezar), this);
}

} // namespace tinda::gtk
