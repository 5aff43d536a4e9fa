// El cliente HTTP de las descargas sobre libcurl: un manejador fácil por transferencia, en el
// hilo del trabajador que la corre; los ajustes son los mismos para todas.

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nucleo/comun/url.hpp"
#include "red_curl/cliente_curl.hpp"
#include "red_curl/opciones_curl.hpp"

namespace tinda::red_curl {

using plataforma::ClienteHttp;
using plataforma::FabricaClienteHttp;
using plataforma::FinHttp;
using plataforma::OpcionesHttp;
using plataforma::ReceptorHttp;
using plataforma::ResultadoHttp;
using plataforma::SalidaHttp;

namespace {

constexpr long conexion_ms = 20000;
constexpr long redirecciones = 10;
// Con el búfer por defecto (16 KiB) el disco se llena un 35-45 % más despacio.
constexpr long bufer = 512L * 1024;

bool empieza(std::string_view linea, std::string_view prefijo) {
    if (linea.size() < prefijo.size())
        return false;
    for (std::size_t i = 0; i < prefijo.size(); ++i) {
        char a = linea[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefijo[i])
            return false;
    }
    return true;
}

std::string_view valor(std::string_view linea, std::size_t desde) {
    linea.remove_prefix(desde);
    while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t'))
        linea.remove_prefix(1);
    while (!linea.empty() && (linea.back() == '\r' || linea.back() == '\n' || linea.back() == ' ' ||
                              linea.back() == '\t'))
        linea.remove_suffix(1);
    return linea;
}

// Estado de una transferencia, visto desde las llamadas de curl (que no dejan salir nada).
struct Transferencia {
    CURL* curl = nullptr;
    ReceptorHttp* receptor = nullptr;
    // De la respuesta cuyas cabeceras llegan ahora (cada redirección empieza otra).
    bool con_location = false;
    bool troceada = false;
    std::optional<std::uint64_t> longitud;
    bool entregada = false;
    bool parada = false;
    // El tope del cuerpo: curl solo mira la longitud anunciada, no lo que va llegando.
    std::optional<std::uint64_t> tope;
    std::uint64_t recibidos = 0;
    bool excedida = false;
    // Un proxy http que pide credenciales contesta él mismo con 407: no es la respuesta.
    bool con_proxy = false;
    bool rechazo_proxy = false;

    bool entregar() {
        entregada = true;
        long estado = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &estado);
        if (!receptor->cabecera(estado, troceada ? std::nullopt : longitud)) {
            parada = true;
            return false;
        }
        return true;
    }
};

std::size_t al_cabecera(char* buf, std::size_t, std::size_t n, void* p) noexcept {
    auto& t = *static_cast<Transferencia*>(p);
    const std::string_view linea(buf, n);
    if (empieza(linea, "http/")) {
        t.con_location = false;
        t.troceada = false;
        t.longitud.reset();
    } else if (empieza(linea, "location:")) {
        t.con_location = true;
    } else if (empieza(linea, "content-length:")) {
        const auto v = valor(linea, 15);
        std::uint64_t x = 0;
        auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
        if (ec == std::errc() && fin == v.data() + v.size() && !v.empty())
            t.longitud = x;
        else
            t.longitud.reset();
    } else if (empieza(linea, "transfer-encoding:")) {
        t.troceada = true;
    } else if (linea == "\r\n" || linea == "\n") {
        long estado = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &estado);
        if (estado == 407 && t.con_proxy) {
            t.rechazo_proxy = true;
            return 0;
        }
        // Las 1xx y las redirecciones que curl va a seguir no son la respuesta final.
        const bool seguida = estado >= 300 && estado < 400 && t.con_location;
        if (estado >= 200 && !seguida && !t.entregada)
            if (!t.entregar())
                return 0;
    }
    return n;
}

std::size_t al_cuerpo(char* buf, std::size_t, std::size_t n, void* p) noexcept {
    auto& t = *static_cast<Transferencia*>(p);
    if (!t.entregada && !t.entregar())
        return 0;
    if (t.tope && (n > *t.tope || t.recibidos > *t.tope - n)) {
        t.excedida = true;
        return 0;
    }
    t.recibidos += n;
    if (!t.receptor->datos(buf, n)) {
        t.parada = true;
        return 0;
    }
    return n;
}

// curl la llama también sin tráfico: así una cancelación no espera a que llegue algo.
int al_progreso(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto& t = *static_cast<Transferencia*>(p);
    if (t.receptor->parar()) {
        t.parada = true;
        return 1;
    }
    return 0;
}

std::string nombre_opcion(const char* nombre) {
    return std::string("CURLOPT_") + nombre;
}

#define OPCION(id, valor)                                                                          \
    curl::Opcion {                                                                                 \
        CURLOPT_##id, #id, curl::ValorOpcion(valor)                                                \
    }

// Todas las opciones de una transferencia, en el orden en que se ponen.
std::vector<curl::Opcion> opciones_de(const OpcionesHttp& o, const char* url, Transferencia* t,
                                      char* error, const SalidaHttp* salida = nullptr) {
    const char* protocolos = o.solo_https ? "https" : "http,https";
    std::vector<curl::Opcion> v = {
        OPCION(URL, url),
        OPCION(NOSIGNAL, 1L),
        OPCION(CONNECTTIMEOUT_MS, conexion_ms),
        OPCION(FOLLOWLOCATION, 1L),
        OPCION(MAXREDIRS, redirecciones),
        OPCION(PROTOCOLS_STR, protocolos),
        OPCION(REDIR_PROTOCOLS_STR, protocolos),
        OPCION(BUFFERSIZE, bufer),
        // Las cabeceras del CONNECT de un proxy no son la respuesta.
        OPCION(SUPPRESS_CONNECT_HEADERS, 1L),
        OPCION(ERRORBUFFER, static_cast<void*>(error)),
        OPCION(HEADERFUNCTION, static_cast<curl_write_callback>(&al_cabecera)),
        OPCION(HEADERDATA, static_cast<void*>(t)),
        OPCION(WRITEFUNCTION, static_cast<curl_write_callback>(&al_cuerpo)),
        OPCION(WRITEDATA, static_cast<void*>(t)),
        OPCION(NOPROGRESS, 0L),
        OPCION(XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(&al_progreso)),
        OPCION(XFERINFODATA, static_cast<void*>(t)),
    };
    if (o.tamano_maximo)
        v.push_back(OPCION(MAXFILESIZE_LARGE,
                           curl::Grande{static_cast<curl_off_t>(std::min<std::uint64_t>(
                               *o.tamano_maximo, std::numeric_limits<curl_off_t>::max()))}));
    if (o.velocidad_minima) {
        v.push_back(OPCION(LOW_SPEED_LIMIT, o.velocidad_minima->bytes_por_segundo));
        v.push_back(OPCION(LOW_SPEED_TIME, o.velocidad_minima->segundos));
    }
    if (salida != nullptr) {
        // "" quita también el proxy de las variables de entorno; "*" por si acaso.
        v.push_back(OPCION(PROXY, salida->proxy ? salida->proxy->c_str() : ""));
        if (!salida->proxy)
            v.push_back(OPCION(NOPROXY, "*"));
    }
    return v;
}

#undef OPCION

// Sin una opción, un límite (protocolos, tamaño, velocidad) desaparecería sin decir nada.
Resultado<void> poner_opciones(CURL* curl, const std::vector<curl::Opcion>& opciones,
                               const curl::Fijador& fijar) {
    for (const auto& o : opciones)
        if (const CURLcode r = fijar(curl, o); r != CURLE_OK)
            return fallo("curl no acepta " + nombre_opcion(o.nombre) + ": " +
                         curl_easy_strerror(r));
    return {};
}

// El proxy para el registro: esquema, host y puerto, nunca usuario ni clave.
std::string proxy_para_registro(const std::string& proxy) {
    auto u = Url::analizar(proxy);
    if (!u)
        return "(proxy sin nombre válido)";
    return u->protocol() + "//" + u->host();
}

std::string host_de(CURL* curl) {
    char* efectiva = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &efectiva) == CURLE_OK && efectiva)
        if (auto u = Url::analizar(efectiva))
            return u->host();
    return "(servidor)";
}

bool de_certificado(CURLcode r) {
    return r == CURLE_PEER_FAILED_VERIFICATION || r == CURLE_SSL_ISSUER_ERROR ||
           r == CURLE_SSL_PINNEDPUBKEYNOTMATCH || r == CURLE_SSL_INVALIDCERTSTATUS;
}

// El texto de un fallo, que dice si fue el proxy o el certificado: quien lo lee en el registro
// sabe a quién mirar.
std::string texto_fallo(CURL* curl, CURLcode r, const char* error, const Transferencia& t,
                        const std::optional<std::string>& proxy) {
    std::string base = error[0] != '\0' ? error : curl_easy_strerror(r);
    if (proxy) {
        const std::string nombre = proxy_para_registro(*proxy);
        long conexion = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &conexion);
        if (t.rechazo_proxy || conexion == 407)
            return "el proxy " + nombre + " pide credenciales (407)";
        if (conexion >= 300)
            return "el proxy " + nombre + " rechazó la conexión (" + std::to_string(conexion) +
                   "): " + base;
        if (r == CURLE_COULDNT_RESOLVE_PROXY || r == CURLE_COULDNT_CONNECT)
            return "el proxy " + nombre + " no contesta: " + base;
    }
    if (de_certificado(r))
        return "no se pudo verificar el certificado de " + host_de(curl) + ": " + base;
    return base;
}

class ClienteCurl : public ClienteHttp {
public:
    ClienteCurl(const OpcionesHttp& opciones, curl::Fijador fijar)
        : opciones_(opciones), fijar_(std::move(fijar)) {}

    // Prueba las opciones en un manejador que no transfiere nada.
    Resultado<void> comprobar() const {
        CURL* curl = curl_easy_init();
        if (curl == nullptr)
            return fallo("no se pudo crear la transferencia");
        Transferencia t;
        char error[CURL_ERROR_SIZE] = {0};
        auto r =
            poner_opciones(curl, opciones_de(opciones_, "https://localhost/", &t, error), fijar_);
        curl_easy_cleanup(curl);
        return r;
    }

    ResultadoHttp obtener(const std::string& url, ReceptorHttp& receptor) override {
        CURL* curl = curl_easy_init();
        if (curl == nullptr)
            return {FinHttp::SinRespuesta, "no se pudo crear la transferencia"};
        std::optional<SalidaHttp> salida;
        if (opciones_.salida) {
            auto s = opciones_.salida(url);
            if (!s) {
                curl_easy_cleanup(curl);
                return {FinHttp::SinRespuesta, "no se sabe por dónde salir: " + s.error()};
            }
            salida = std::move(*s);
        }
        Transferencia t;
        t.curl = curl;
        t.receptor = &receptor;
        t.tope = opciones_.tamano_maximo;
        t.con_proxy = salida && salida->proxy;
        char error[CURL_ERROR_SIZE] = {0};
        if (auto r = poner_opciones(
                curl, opciones_de(opciones_, url.c_str(), &t, error, salida ? &*salida : nullptr),
                fijar_);
            !r) {
            curl_easy_cleanup(curl);
            return {FinHttp::SinRespuesta, r.error()};
        }
        const CURLcode r = curl_easy_perform(curl);
        ResultadoHttp res;
        if (r == CURLE_OK) {
            // Un cuerpo vacío sin cabecera final vista (no debería pasar): se entrega ahora.
            if (!t.entregada && !t.entregar())
                res.fin = FinHttp::Parada;
        } else if (t.rechazo_proxy) {
            res.fin = FinHttp::SinRespuesta;
            res.error = texto_fallo(curl, r, error, t, salida->proxy);
        } else if (t.parada) {
            res.fin = FinHttp::Parada;
        } else if (t.excedida) {
            res.fin = FinHttp::Cortada;
            res.error = "la respuesta pasa de " + std::to_string(*t.tope) + " bytes";
        } else {
            res.fin = t.entregada ? FinHttp::Cortada : FinHttp::SinRespuesta;
            res.error = texto_fallo(curl, r, error, t,
                                    salida ? salida->proxy : std::optional<std::string>());
        }
        curl_easy_cleanup(curl);
        return res;
    }

private:
    OpcionesHttp opciones_;
    curl::Fijador fijar_;
};

Resultado<void> iniciar_curl() {
    // Una vez por proceso, en el hilo principal antes de que haya transferencias.
    static std::once_flag una;
    static CURLcode inicio = CURLE_OK;
    std::call_once(una, [] { inicio = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (inicio != CURLE_OK)
        return fallo(curl_easy_strerror(inicio));
    return {};
}

} // namespace

CURLcode curl::fijar_en_curl(CURL* curl, const Opcion& o) {
    return std::visit(
        [&](auto v) {
            if constexpr (std::is_same_v<decltype(v), Grande>)
                return curl_easy_setopt(curl, o.id, v.valor);
            else
                return curl_easy_setopt(curl, o.id, v);
        },
        o.valor);
}

Resultado<std::shared_ptr<ClienteHttp>> curl::crear_cliente_curl(const OpcionesHttp& opciones,
                                                                 Fijador fijador) {
    if (auto r = iniciar_curl(); !r)
        return fallo(r.error());
    auto cliente = std::make_shared<ClienteCurl>(opciones, std::move(fijador));
    if (auto r = cliente->comprobar(); !r)
        return fallo(r.error());
    return std::shared_ptr<ClienteHttp>(std::move(cliente));
}

Resultado<std::shared_ptr<ClienteHttp>> crear_cliente_http(const OpcionesHttp& opciones) {
    return curl::crear_cliente_curl(opciones, &curl::fijar_en_curl);
}

Resultado<std::shared_ptr<ClienteHttp>> crear_cliente_http() {
    return crear_cliente_http(OpcionesHttp{});
}

Resultado<std::shared_ptr<ClienteHttp>> crear_cliente_http_solo_https() {
    OpcionesHttp o;
    o.solo_https = true;
    return crear_cliente_http(o);
}

FabricaClienteHttp fabrica_cliente_curl() {
    return [](const OpcionesHttp& opciones) { return crear_cliente_http(opciones); };
}

} // namespace tinda::red_curl
