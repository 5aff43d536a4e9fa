// Las opciones de curl: si una no se puede poner (un curl sin ella), el cliente no se crea, y
// una transferencia tampoco sale sin sus límites.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carpeta_temporal.hpp"
#include "cliente_guionado.hpp"
#include "red_curl/cliente_curl.hpp"
#include "red_curl/opciones_curl.hpp"
#include "servidor_prueba.hpp"

namespace tinda::descargas {
namespace {

plataforma::OpcionesHttp con_limites() {
    plataforma::OpcionesHttp o;
    o.solo_https = true;
    o.tamano_maximo = 512ull << 20;
    o.velocidad_minima = plataforma::OpcionesHttp::VelocidadMinima{1024, 60};
    return o;
}

// Las opciones que pone un cliente al crearse, por nombre.
std::vector<std::string> opciones_puestas(const plataforma::OpcionesHttp& o) {
    std::vector<std::string> nombres;
    auto c = red_curl::curl::crear_cliente_curl(o, [&](CURL* h, const red_curl::curl::Opcion& op) {
        nombres.emplace_back(op.nombre);
        return red_curl::curl::fijar_en_curl(h, op);
    });
    EXPECT_TRUE(c) << c.error();
    return nombres;
}

bool contiene(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(ClienteCurl, LosLimitesSePonen) {
    const auto sin = opciones_puestas(plataforma::OpcionesHttp{});
    const auto con = opciones_puestas(con_limites());
    for (const char* o : {"PROTOCOLS_STR", "REDIR_PROTOCOLS_STR", "CONNECTTIMEOUT_MS", "MAXREDIRS"})
        EXPECT_TRUE(contiene(sin, o)) << o;
    for (const char* o : {"MAXFILESIZE_LARGE", "LOW_SPEED_LIMIT", "LOW_SPEED_TIME"}) {
        EXPECT_FALSE(contiene(sin, o)) << o;
        EXPECT_TRUE(contiene(con, o)) << o;
    }
}

TEST(ClienteCurl, UnaOpcionQueCurlNoAceptaImpideCrearElCliente) {
    // Cada opción, por turno, falla como en un curl que no la conoce.
    for (const auto& opciones : {plataforma::OpcionesHttp{}, con_limites()}) {
        for (const auto& falla : opciones_puestas(opciones)) {
            auto c = red_curl::curl::crear_cliente_curl(
                opciones, [&](CURL* h, const red_curl::curl::Opcion& op) {
                    return falla == op.nombre ? CURLE_UNKNOWN_OPTION
                                              : red_curl::curl::fijar_en_curl(h, op);
                });
            ASSERT_FALSE(c) << falla;
            EXPECT_EQ(c.error(), "curl no acepta CURLOPT_" + falla + ": " +
                                     curl_easy_strerror(CURLE_UNKNOWN_OPTION));
        }
    }
    // Una opción de verdad con un valor que curl rechaza, sin fijador inventado.
    plataforma::OpcionesHttp o;
    o.velocidad_minima = plataforma::OpcionesHttp::VelocidadMinima{1024, -1};
    auto c = red_curl::crear_cliente_http(o);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().rfind("curl no acepta CURLOPT_LOW_SPEED_TIME: ", 0), 0u) << c.error();
}

TEST(ClienteCurl, SinSusLimitesLaTransferenciaNoSale) {
    // Se crea bien y luego una opción falla al pedir: no se conecta a nada.
    int llamadas = 0;
    int al_crear = 0;
    auto c = red_curl::curl::crear_cliente_curl(
        con_limites(), [&](CURL* h, const red_curl::curl::Opcion& op) {
            ++llamadas;
            if (al_crear > 0 && std::string(op.nombre) == "MAXFILESIZE_LARGE")
                return CURLE_BAD_FUNCTION_ARGUMENT;
            return red_curl::curl::fijar_en_curl(h, op);
        });
    ASSERT_TRUE(c) << c.error();
    al_crear = llamadas;
    prueba::ReceptorNulo receptor;
    const auto r = (*c)->obtener("https://127.0.0.1:1/", receptor);
    EXPECT_EQ(r.fin, plataforma::FinHttp::SinRespuesta);
    EXPECT_EQ(r.error.rfind("curl no acepta CURLOPT_MAXFILESIZE_LARGE: ", 0), 0u) << r.error;
}

// La salida que da el escritorio manda: el proxy que no contesta se nombra sin su clave, la
// directa no usa el proxy del entorno y sin respuesta del escritorio no se sale.
TEST(ClienteCurl, SalePorDondeDiceElEscritorio) {
    std::optional<std::string> proxy;
    Resultado<void> escritorio;
    plataforma::OpcionesHttp o;
    o.salida = [&](const std::string&) -> Resultado<plataforma::SalidaHttp> {
        if (!escritorio)
            return fallo(escritorio.error());
        return plataforma::SalidaHttp{proxy};
    };
    auto c = red_curl::crear_cliente_http(o);
    ASSERT_TRUE(c) << c.error();
    prueba::ReceptorNulo receptor;
    // Nada escucha en el puerto 1 de esta máquina: se rechaza en el acto.
    proxy = "http://ana:secreta@127.0.0.1:1";
    auto r = (*c)->obtener("http://127.0.0.1:9/a.bin", receptor);
    EXPECT_EQ(r.fin, plataforma::FinHttp::SinRespuesta);
    EXPECT_EQ(r.error.rfind("el proxy http://127.0.0.1:1 no contesta: ", 0), 0u) << r.error;
    EXPECT_EQ(r.error.find("secreta"), std::string::npos) << r.error;

    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    proxy.reset();
    r = (*c)->obtener("http://127.0.0.1:9/a.bin", receptor);
    ::unsetenv("http_proxy");
    EXPECT_EQ(r.fin, plataforma::FinHttp::SinRespuesta);
    EXPECT_NE(r.error.find("port 9"), std::string::npos)
        << "directa, no por el entorno: " << r.error;
    EXPECT_EQ(r.error.find("proxy"), std::string::npos) << r.error;

    escritorio = fallo("PAC roto");
    r = (*c)->obtener("http://127.0.0.1:9/a.bin", receptor);
    EXPECT_EQ(r.fin, plataforma::FinHttp::SinRespuesta);
    EXPECT_EQ(r.error, "no se sabe por dónde salir: PAC roto");
}

// Un servidor TLS con un certificado que nadie firmó: el fallo dice que es del certificado y
// de qué host, para que el registro no lo confunda con una red caída.
constexpr const char* servidor_tls = R"PY(
import socket, ssl, sys, threading
c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
c.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.create_server(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
def atender():
    while True:
        a, _ = s.accept()
        try:
            c.wrap_socket(a, server_side=True).close()
        except (OSError, ssl.SSLError):
            a.close()
threading.Thread(target=atender, daemon=True).start()
sys.stdin.read()
)PY";

TEST(ClienteCurl, UnCertificadoSinVerificarSeDiceComoTal) {
    prueba::CarpetaTemporal tmp;
    const auto cert = (tmp.ruta() / "c.pem").string();
    const auto clave = (tmp.ruta() / "k.pem").string();
    const std::string orden = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                              "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              clave + "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(orden.c_str()) != 0)
        GTEST_SKIP() << "sin openssl";
    prueba::ServidorPython servidor("/usr/bin/python3", {"-c", servidor_tls, cert, clave});
    ASSERT_GT(servidor.puerto, 0);
    auto c = red_curl::crear_cliente_http();
    ASSERT_TRUE(c) << c.error();
    prueba::ReceptorNulo receptor;
    const auto host = "127.0.0.1:" + std::to_string(servidor.puerto);
    const auto r = (*c)->obtener("https://" + host + "/a.bin", receptor);
    EXPECT_EQ(r.fin, plataforma::FinHttp::SinRespuesta);
    EXPECT_EQ(r.error.rfind("no se pudo verificar el certificado de " + host + ": ", 0), 0u)
        << r.error;
}

} // namespace
} // namespace tinda::descargas
