// La red del escritorio: el proxy que resuelve GIO (ajustes del escritorio, PAC por libproxy,
// variables de entorno), el monitor de red y el texto de un certificado rechazado. Aquí solo
// se traduce; qué hacer con ello lo decide el núcleo.

#include "plataforma_gtk/aplicacion_gtk.hpp"

#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

struct VigilanteRed {
    std::function<void(bool)> manejador;
    GNetworkMonitor* monitor = nullptr;
    gulong senal = 0;

    ~VigilanteRed() {
        if (monitor != nullptr && senal != 0)
            g_signal_handler_disconnect(monitor, senal);
    }

    static void al_cambiar(GNetworkMonitor*, gboolean disponible, gpointer yo) {
        auto* v = static_cast<VigilanteRed*>(yo);
        if (!v->manejador)
            return;
        proteger(
            "network-changed",
            [v, disponible]() {
                v->manejador(disponible != FALSE);
                return 0;
            },
            0);
    }
};

Resultado<std::vector<std::string>> AplicacionGtk::proxies_para(const std::string& url) {
    TINDA_SOLO_TRABAJADOR(ejecutor_);
    // El resolvedor por defecto es seguro entre hilos; la versión síncrona puede tardar (PAC).
    GError* error = nullptr;
    g_auto(GStrv) lista =
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    if (lista == nullptr)
        return fallo_gerror(error, {}, "sin respuesta del resolvedor");
    std::vector<std::string> salida;
    for (gchar** p = lista; *p != nullptr; ++p)
        salida.emplace_back(*p);
    return salida;
}

void AplicacionGtk::al_cambiar_red(std::function<void(bool)> manejador) {
    // El monitor emite en el contexto del hilo que lo pidió por primera vez: este, el principal.
    if (!vigilante_red_) {
        auto v = std::make_shared<VigilanteRed>();
        v->monitor = g_network_monitor_get_default();
        v->senal = g_signal_connect(v->monitor, "network-changed",
                                    G_CALLBACK(&VigilanteRed::al_cambiar), v.get());
        vigilante_red_ = std::move(v);
    }
    vigilante_red_->manejador = std::move(manejador);
}

std::string texto_banderas_tls(GTlsCertificateFlags banderas) {
    static constexpr std::pair<GTlsCertificateFlags, const char*> nombres[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "emisor desconocido"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "no es de ese host"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "aún no es válido"},
        {G_TLS_CERTIFICATE_EXPIRED, "caducado"},
        {G_TLS_CERTIFICATE_REVOKED, "revocado"},
        {G_TLS_CERTIFICATE_INSECURE, "algoritmo inseguro"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "error al verificarlo"},
    };
    std::string texto;
    for (const auto& [bandera, nombre] : nombres)
        if ((banderas & bandera) != 0)
            texto += (texto.empty() ? "" : ", ") + std::string(nombre);
    return texto.empty() ? "motivo desconocido" : texto;
}

} // namespace tinda::gtk
