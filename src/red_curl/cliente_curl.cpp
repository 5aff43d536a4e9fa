// El cliente HTTP de las descargas sobre libcurl: un manejador fácil por transferencia, en el
// hilo del trabajador que la corre; los ajustes son los mismos para todas.

#include <charconv>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "nucleo/descargas/cliente_http.hpp"

namespace tinda::descargas {

namespace {

constexpr long conexion_ms = 20000;
constexpr long redirecciones = 10;
// Con el búfer por defecto (16 KiB) el disco se llena un 35-45 % más despacio.
constexpr long bufer = 512 * 1024;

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

class ClienteCurl : public ClienteHttp {
public:
    explicit ClienteCurl(const char* protocolos) : protocolos_(protocolos) {}
    ResultadoHttp obtener(const std::string& url, ReceptorHttp& receptor) override {
        CURL* curl = curl_easy_init();
        if (curl == nullptr)
            return {FinHttp::SinRespuesta, "no se pudo crear la transferencia"};
        Transferencia t;
        t.curl = curl;
        t.receptor = &receptor;
        char error[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, conexion_ms);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, redirecciones);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocolos_);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocolos_);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, bufer);
        // Las cabeceras del CONNECT de un proxy no son la respuesta.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &al_cabecera);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &al_cuerpo);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &al_progreso);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        const CURLcode r = curl_easy_perform(curl);
        ResultadoHttp res;
        if (r == CURLE_OK) {
            // Un cuerpo vacío sin cabecera final vista (no debería pasar): se entrega ahora.
            if (!t.entregada && !t.entregar())
                res.fin = FinHttp::Parada;
        } else if (t.parada) {
            res.fin = FinHttp::Parada;
        } else {
            res.fin = t.entregada ? FinHttp::Cortada : FinHttp::SinRespuesta;
            res.error = error[0] != '\0' ? error : curl_easy_strerror(r);
        }
        curl_easy_cleanup(curl);
        return res;
    }

private:
    const char* protocolos_;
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

Resultado<std::shared_ptr<ClienteHttp>> crear_cliente_http() {
    if (auto r = iniciar_curl(); !r)
        return fallo(r.error());
    return std::shared_ptr<ClienteHttp>(std::make_shared<ClienteCurl>("http,https"));
}

Resultado<std::shared_ptr<ClienteHttp>> crear_cliente_http_solo_https() {
    if (auto r = iniciar_curl(); !r)
        return fallo(r.error());
    return std::shared_ptr<ClienteHttp>(std::make_shared<ClienteCurl>("https"));
}

} // namespace tinda::descargas
