// La red tal como la ve el usuario: por qué proxy salen las transferencias, qué explica la
// página de arranque cuando el certificado del origen no se verifica y cuándo reintenta.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/descargas/salida_red.hpp"
#include "nucleo/ventana/principal.hpp"

namespace tinda {
namespace {

TEST(SalidaRed, LaPrimeraQueLaTransferenciaSabeUsar) {
    struct Caso {
        std::vector<std::string> proxies;
        std::optional<std::string> proxy; // nada: directa
    };
    const Caso casos[] = {
        {{"direct://"}, std::nullopt},
        {{}, std::nullopt},
        {{"http://proxy.lan:3128", "direct://"}, "http://proxy.lan:3128"},
        {{"https://proxy.lan:8443"}, "https://proxy.lan:8443"},
        // Los nombres los resuelve el proxy: esta máquina puede no poder.
        {{"socks5://10.0.0.1:1080"}, "socks5h://10.0.0.1:1080"},
        {{"socks://10.0.0.1:1080"}, "socks5h://10.0.0.1:1080"},
        {{"socks4a://s:1080"}, "socks4a://s:1080"},
        // Las credenciales van a la transferencia (nunca al registro).
        {{"http://ana:s%40cret@proxy.lan:3128"}, "http://ana:s%40cret@proxy.lan:3128"},
        // Lo que no sabe usar se salta; detrás, lo siguiente.
        {{"ftp://proxy.lan:21", "direct://"}, std::nullopt},
        {{"no es una uri", "http://[::1]:3128"}, "http://[::1]:3128"},
    };
    for (const auto& c : casos) {
        auto s = descargas::elegir_salida(c.proxies);
        ASSERT_TRUE(s) << (c.proxies.empty() ? "(vacía)" : c.proxies[0]) << ": " << s.error();
        EXPECT_EQ(s->proxy, c.proxy) << (c.proxies.empty() ? "(vacía)" : c.proxies[0]);
    }
    // Ninguna utilizable: error, que no enseña la clave.
    auto s = descargas::elegir_salida({"ftp://ana:clave@proxy.lan:2121", "x"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "ningún proxy utilizable: ftp://proxy.lan:2121, (no válido)");
}

class ClienteQueAnota : public plataforma::ClienteHttp {
public:
    plataforma::ResultadoHttp obtener(const std::string&, plataforma::ReceptorHttp&) override {
        return {};
    }
};

TEST(SalidaRed, LaFabricaPreguntaAlEscritorioPorCadaDireccion) {
    prueba::Escena e;
    std::vector<plataforma::OpcionesHttp> creados;
    auto fabrica = descargas::con_salida_del_escritorio(
        e.app,
        [&](const plataforma::OpcionesHttp& o)
            -> Resultado<std::shared_ptr<plataforma::ClienteHttp>> {
            creados.push_back(o);
            return std::make_shared<ClienteQueAnota>();
        });
    plataforma::OpcionesHttp pedidas;
    pedidas.solo_https = true;
    ASSERT_TRUE(fabrica(pedidas));
    ASSERT_EQ(creados.size(), 1u);
    EXPECT_TRUE(creados[0].solo_https) << "los límites pedidos siguen";
    ASSERT_TRUE(creados[0].salida);
    // Se pregunta como lo hace la transferencia: en su hilo, nunca en el principal.
    auto salida = [&](const std::string& url) {
        Resultado<plataforma::SalidaHttp> s = fallo("sin preguntar");
        e.app.ejecutor_.en_transferencia([&] { s = creados[0].salida(url); });
        e.app.ejecutor_.ejecutar_pendientes();
        return s;
    };

    e.app.proxies = {"http://ana:clave@proxy.lan:3128"};
    auto s = salida("https://archivos.example/a.bin");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->proxy, "http://ana:clave@proxy.lan:3128");
    e.app.proxies = {"direct://"};
    s = salida("https://archivos.example/a.bin");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->proxy, std::nullopt);
    // El escritorio no contesta: la petición no sale (ni directa, ni por otro lado).
    e.entorno.fallos["proxies_para"] = "PAC roto";
    s = salida("https://archivos.example/a.bin");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(),
              "el escritorio no dijo qué proxy usar: PAC roto (https://archivos.example/a.bin)");

    // Quien trae su propia salida la conserva.
    plataforma::OpcionesHttp propia;
    propia.salida = [](const std::string&) -> Resultado<plataforma::SalidaHttp> {
        return plataforma::SalidaHttp{"http://otro:1"};
    };
    ASSERT_TRUE(fabrica(propia));
    EXPECT_EQ(creados.back().salida("http://x/")->proxy, "http://otro:1");
}

struct EscenaRed : prueba::Escena {
    Url origen = *Url::analizar("https://chat.tinda.example/");
    falsa::VentanaFalsa* v = nullptr;
    EscenaRed() {
        con_ajustes();
        auto creada = ventana::crear_ventana_principal(app, origen, std::nullopt, Idioma::es);
        EXPECT_TRUE(creada);
        v = app.falsa("principal");
    }
    void fallo_certificado(const std::string& url, const std::string& motivo) {
        ASSERT_TRUE(v->config.manejadores.fallo_certificado);
        v->config.manejadores.fallo_certificado(url, motivo);
    }
};

TEST(ConexionArranque, CertificadoDelOrigenEnLaPaginaDeArranque) {
    prueba::CapturaRegistro cap;
    EscenaRed e;
    ASSERT_EQ(e.v->url, url_pagina_de_arranque);
    e.fallo_certificado("https://chat.tinda.example/", "emisor desconocido");
    EXPECT_EQ(e.eventos(),
              (std::vector<std::string>{"tinda:conexion {\"estado\":\"certificado\",\"host\":"
                                        "\"chat.tinda.example\"} a principal"}));
    EXPECT_EQ(cap.avisos(), (std::vector<std::string>{
                                "conexión no segura con chat.tinda.example: no se pudo verificar "
                                "el certificado (emisor desconocido)"}));
    EXPECT_EQ(e.v->url, url_pagina_de_arranque) << "se queda; la página lo explica";

    // Cada reintento falla igual: la página lo oye siempre, el registro no se llena.
    e.fallo_certificado("https://chat.tinda.example/", "emisor desconocido");
    EXPECT_EQ(e.eventos().size(), 2u);
    EXPECT_EQ(cap.avisos().size(), 1u);
    e.app.reloj_.avanzar(std::chrono::minutes(10));
    e.fallo_certificado("https://chat.tinda.example/", "emisor desconocido");
    EXPECT_EQ(cap.avisos().size(), 2u);
    e.fallo_certificado("https://chat.tinda.example/", "caducado");
    EXPECT_EQ(cap.avisos().size(), 3u) << "otro motivo se registra en seguida";
}

TEST(ConexionArranque, LaWebQueDejaDeCargarVuelveALaPaginaDeArranque) {
    prueba::CapturaRegistro cap;
    EscenaRed e;
    e.v->url = "https://chat.tinda.example/t/42";
    e.fallo_certificado("https://chat.tinda.example/t/43", "caducado");
    EXPECT_EQ(e.v->url, std::string(url_pagina_de_arranque) + "#certificado=chat.tinda.example");
    EXPECT_TRUE(e.eventos().empty());
}

TEST(ConexionArranque, LoQueNoEsDelOrigenSoloSeRegistra) {
    prueba::CapturaRegistro cap;
    EscenaRed e;
    for (const char* url : {"https://cdn.example/a.js", "http://chat.tinda.example/",
                            "https://chat.tinda.example:8443/"}) {
        e.fallo_certificado(url, "emisor desconocido");
    }
    EXPECT_TRUE(e.eventos().empty());
    EXPECT_EQ(e.v->url, url_pagina_de_arranque);
    EXPECT_EQ(cap.avisos().size(), 3u);
    EXPECT_EQ(cap.avisos()[2], "conexión no segura con chat.tinda.example:8443: no se pudo "
                               "verificar el certificado (emisor desconocido)");
}

TEST(ConexionArranque, LaRedQueVuelveReintentaSoloEnLaPaginaDeArranque) {
    EscenaRed e;
    ASSERT_TRUE(e.app.manejador_red);
    e.app.manejador_red(false);
    EXPECT_TRUE(e.eventos().empty()) << "sin red no hay nada que probar";
    e.app.manejador_red(true);
    EXPECT_EQ(e.eventos(),
              (std::vector<std::string>{"tinda:conexion {\"estado\":\"red\"} a principal"}));
    e.v->url = std::string(url_pagina_de_arranque) + "#certificado=chat.tinda.example";
    e.app.manejador_red(true);
    EXPECT_EQ(e.eventos().size(), 2u);
    // La web ya cargada se ocupa de sí misma.
    e.v->url = "https://chat.tinda.example/";
    e.app.manejador_red(true);
    e.v->url = "tinda-app://localhost/index.htmlx";
    e.app.manejador_red(true);
    EXPECT_EQ(e.eventos().size(), 2u);
}

} // namespace
} // namespace tinda
