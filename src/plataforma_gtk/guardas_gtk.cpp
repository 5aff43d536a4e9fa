/*
 * Runs work on the thread that owns the main loop, at once or through a queued heap record, turns
 * a GError into text while freeing it, and opens a URI with the desktop's default application.
 */
#include "plataforma_gtk/guardas_gtk.hpp"

#include <gtk/gtk.h>

namespace tinda::gtk {

namespace {

// objetivo and donde are not copied, so the text behind both must stay alive until the call has
// run.
struct Pendiente {
    std::function<void()> fn;
    std::string_view objetivo;
    const char* donde;
};

} // namespace

void en_principal_o_ya(std::function<void()> fn, std::string_view objetivo, const char* donde) {
    GMainContext* contexto = g_main_context_default();
    if (g_main_context_is_owner(contexto)) {
        sin_excepciones(objetivo, donde, fn);
        return;
    }
    // The destroy callback frees the record, so it is also released if the source is dropped
    // before running.
    g_main_context_invoke_full(
        contexto, G_PRIORITY_DEFAULT,
        [](gpointer dato) -> gboolean {
            auto* p = static_cast<Pendiente*>(dato);
            sin_excepciones(p->objetivo, p->donde, p->fn);
            return G_SOURCE_REMOVE;
        },
        new Pendiente{std::move(fn), objetivo, donde},
        [](gpointer dato) { delete static_cast<Pendiente*>(dato); });
}

std::string texto_gerror(GError*& error, std::string_view contexto, std::string_view respaldo) {
    std::string texto(contexto);
    if (!texto.empty())
        texto += ": ";
    // With contexto "abrir" and no error, the result is "abrir: error desconocido".
    if (error != nullptr && error->message != nullptr)
        texto += error->message;
    else
        texto += respaldo;
    g_clear_error(&error);
    return texto;
}

// GIO pasa las URI locales como rutas absolutas: nunca parecen una opción del programa.
Resultado<void> lanzar_por_defecto(const std::string& uri) {
    g_autoptr(GdkAppLaunchContext) lanzamiento =
        gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(lanzamiento), &error))
        return fallo_gerror(error, {}, "no se pudo abrir");
    return {};
}

} // namespace tinda::gtk
