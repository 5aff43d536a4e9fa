/*
 * Turns the desktop's proxy list for a URL into the one exit an HTTP client will use.
 * con_salida_del_escritorio wraps a client factory: options that bring no exit of their own get a
 * callback, which asks the application for the proxies of a URL and hands the list to
 * elegir_salida. That function takes the first entry it can use. Failures come back as error
 * results, which the caller has to check.
 */
#include "nucleo/descargas/salida_red.hpp"

#include <string_view>

#include "nucleo/comun/url.hpp"

namespace tinda::descargas {

namespace {

// Esquema del escritorio → esquema de la transferencia.
std::optional<std::string_view> esquema_transferencia(std::string_view esquema) {
    if (esquema == "http" || esquema == "https" || esquema == "socks4" || esquema == "socks4a" ||
        esquema == "socks5h")
        return esquema;
    // Con socks5 los nombres los resolvería esta máquina, que detrás de un proxy puede no
    // poder; "socks" es lo que GIO da sin versión.
    if (esquema == "socks5" || esquema == "socks")
        return "socks5h";
    return std::nullopt;
}

std::string sin_credenciales(const std::string& uri) {
    auto u = Url::analizar(uri);
    if (!u)
        return "(no válido)";
    return u->protocol() + "//" + u->host();
}

} // namespace

Resultado<plataforma::SalidaHttp> elegir_salida(const std::vector<std::string>& proxies) {
    if (proxies.empty())
        return plataforma::SalidaHttp{};
    std::string descartados;
    for (const auto& p : proxies) {
        if (p == "direct://")
            return plataforma::SalidaHttp{};
        auto u = Url::analizar(p);
        auto esquema = u ? esquema_transferencia(u->esquema()) : std::nullopt;
        if (!u || !esquema || u->hostname().empty()) {
            descartados += (descartados.empty() ? "" : ", ") + sin_credenciales(p);
            continue;
        }
        std::string uri = std::string(*esquema) + "://";
        // With a user and no password the colon stays, as in "ana:@".
        if (!u->username().empty() || !u->password().empty())
            uri += u->username() + ":" + u->password() + "@";
        uri += u->host();
        return plataforma::SalidaHttp{uri};
    }
    return fallo("ningún proxy utilizable: " + descartados);
}

plataforma::FabricaClienteHttp con_salida_del_escritorio(plataforma::Aplicacion& app,
                                                         plataforma::FabricaClienteHttp fabrica) {
    // app is captured by reference here and in the inner callback, so it must outlive the factory
    // and the clients that hold the callback.
    return [&app, fabrica = std::move(fabrica)](const plataforma::OpcionesHttp& opciones)
               -> Resultado<std::shared_ptr<plataforma::ClienteHttp>> {
        if (!fabrica)
            return fallo("sin fábrica de clientes HTTP");
        plataforma::OpcionesHttp o = opciones;
        if (!o.salida)
            o.salida = [&app](const std::string& url) -> Resultado<plataforma::SalidaHttp> {
                auto proxies = app.proxies_para(url);
                if (!proxies)
                    return fallo("el escritorio no dijo qué proxy usar: " + proxies.error());
                return elegir_salida(*proxies);
            };
        return fabrica(o);
    };
}

} // namespace tinda::descargas
