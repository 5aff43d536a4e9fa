#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/aplicacion/ciclo.hpp"
#include "nucleo/ventana/enlaces_app.hpp"
#include "plataforma_falsa/cliente_sin_red.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::ventana {
namespace {

// The window starts hidden, so finding it visible later proves that the call under test showed it.
// v points to this first window only: after destroying it, look up the new one with app.falsa.
struct Escena : prueba::Escena {
    falsa::VentanaFalsa* v = nullptr;
    explicit Escena(const std::string& url = "tinda-app://localhost/index.html") {
        v = crear_ventana("principal", url);
        v->es_visible = false;
        falsa::registrar_fabrica_sin_red(app);
    }
};

TEST(EnlacesApp, RutaDeArranqueEnLosGlobales) {
    struct Caso {
        std::vector<std::string> argumentos;
        const char* ruta_json;
    };
    // In the third row "--algo" is passed over, the auth link becomes "/?google=AbC_12-x", and the
    // conversation link after it leaves no trace.
    const Caso casos[] = {
        {{}, "null"},
        {{"tinda://t/ws1/c/conv9"}, "\"/t/ws1/c/conv9\""},
        {{"--algo", "tinda://auth/google?google=AbC_12-x", "tinda://t/a/c/b"},
         "\"/?google=AbC_12-x\""},
        {{"tinda://t/roto"}, "null"}, // solo cuenta el primer enlace
    };
    for (const auto& c : casos) {
        Escena e;
        // preparar creates "principal" itself; removing the scene's one first means the start
        // script read below belongs to the window preparar made.
        e.app.destruir("principal");
        e.app.config = e.tmp.ruta();
        e.app.enlaces = c.argumentos;
        ASSERT_TRUE(aplicacion::preparar(e.app));
        const auto& guion = *e.app.falsa("principal")->config.guion_inicio;
        EXPECT_NE(guion.find(std::string("window.__TINDA_RUTA_INICIAL__ = ") + c.ruta_json + ";"),
                  std::string::npos)
            << guion;
        (void)registro::iniciar(std::nullopt);
    }
    Escena e;
    e.app.destruir("principal");
    e.app.config = e.tmp.ruta();
    // The key names the operation that fails and the value is the error text, which must reappear
    // in the warning. The start goes on regardless.
    e.entorno.fallos["enlaces_de_arranque"] = "sin argumentos";
    prueba::CapturaRegistro cap;
    ASSERT_TRUE(aplicacion::preparar(e.app));
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo leer el enlace de arranque: sin argumentos"}));
    (void)registro::iniciar(std::nullopt);
}

TEST(EnlacesApp, EnLaPaginaDeArranque) {
    Escena e;
    prueba::CapturaRegistro cap;
    // The bad link in the middle costs one warning and does not stop the third. Both scripts write
    // the same global, so it ends as "/?apple_error=x".
    al_recibir_enlaces(
        e.app, {"tinda://t/ws1/c/conv9", "tinda://nada", "tinda://auth/apple?apple_error=x"});
    EXPECT_TRUE(e.v->es_visible);
    EXPECT_EQ(e.v->guiones,
              (std::vector<std::string>{"window.__TINDA_RUTA_INICIAL__ = \"/t/ws1/c/conv9\";",
                                        "window.__TINDA_RUTA_INICIAL__ = \"/?apple_error=x\";"}));
    EXPECT_TRUE(e.app.emitidos.empty());
    EXPECT_EQ(cap.avisos(), (std::vector<std::string>{"enlace tinda:// no válido"}));
}

TEST(EnlacesApp, ConLaWebCargada) {
    Escena e("http://localhost:5173/t/1");
    prueba::CapturaRegistro cap;
    al_recibir_enlaces(e.app,
                       {"tinda://t/ws1/c/conv9", "tinda://x", "tinda://auth/google?google=z"});
    EXPECT_EQ(e.eventos(),
              (std::vector<std::string>{"tinda:navegar {\"ruta\":\"/t/ws1/c/conv9\"} a principal",
                                        "tinda:navegar {\"ruta\":\"\"} a principal"}));
    EXPECT_EQ(e.v->guiones, (std::vector<std::string>{"location.replace(\"/?google=z\");"}));
    EXPECT_TRUE(e.v->es_visible);
    EXPECT_EQ(cap.avisos(), (std::vector<std::string>{"enlace tinda:// no válido"}));

    // Los fallos solo avisan.
    e.entorno.fallos["ejecutar_guion"] = "vista caída";
    e.entorno.fallos["emitir tinda:navegar"] = "sin página";
    prueba::CapturaRegistro cap2;
    al_recibir_enlaces(e.app, {"tinda://auth/apple?apple=k", "tinda://t/a/c/b"});
    EXPECT_EQ(cap2.avisos(), (std::vector<std::string>{
                                 "no se pudo llevar la vuelta de Apple a la web: vista caída",
                                 "no se pudo pedir navegar a /t/a/c/b: sin página"}));
}

TEST(EnlacesApp, LotesYSegundaInstancia) {
    Escena e("http://localhost:5173/");
    {
        // Lo que llega de otro programa y no es una lista de textos se ignora sin más, también
        // anidado sin fin.
        prueba::CapturaRegistro cap;
        al_recibir_lote_de_enlaces(e.app, "{\"no\": \"es un arreglo\"}");
        al_recibir_lote_de_enlaces(e.app, "[1, 2]");
        al_recibir_lote_de_enlaces(e.app, std::string(500000, '[') + std::string(500000, ']'));
        // The closing bracket is missing. Had the text inside been rescued, it would show below:
        // with the web loaded, even an incomplete link emits an event and warns.
        al_recibir_lote_de_enlaces(e.app, "[\"tinda://t/a\"");
        EXPECT_TRUE(e.app.emitidos.empty());
        EXPECT_FALSE(e.v->es_visible);
        EXPECT_TRUE(cap.avisos().empty());
    }

    // Otro lanzamiento sin enlace solo trae la ventana; con enlace, además navega. Un
    // argumento que empieza por "-" es un argumento más, no una opción.
    al_segunda_instancia(e.app, {"--weird"}, "/tmp");
    EXPECT_TRUE(e.v->es_visible);
    EXPECT_TRUE(e.app.emitidos.empty());
    al_segunda_instancia(e.app, {"-x", "tinda://t/a/c/b"}, "/tmp");
    EXPECT_EQ(e.eventos(),
              (std::vector<std::string>{"tinda:navegar {\"ruta\":\"/t/a/c/b\"} a principal"}));
}

// Otro lanzamiento lo manda cualquier programa del usuario: uno enorme se descarta sin
// analizarlo (antes tenía el hilo principal ocupado segundos), con una línea en el registro.
TEST(EnlacesApp, UnLanzamientoDemasiadoGrandeSeIgnora) {
    const std::string enlace = "tinda://t/a/c/b";
    // n counts the program name and the link too. The link is valid in every list, so an absent
    // event means the whole launch was dropped.
    auto con_relleno = [&](std::size_t n, std::size_t tamano) {
        std::vector<std::string> a{"tinda", enlace};
        while (a.size() < n)
            a.push_back(std::string(tamano, 'x'));
        return a;
    };
    struct Caso {
        std::vector<std::string> argumentos;
        bool atendido;
    };
    // Both limits are inclusive. "tinda" has 5 bytes, so filler of max - 5 - enlace.size() makes
    // the three arguments add up to exactly max_bytes_lanzamiento, which passes; with - 4 they
    // exceed it by one byte and are dropped. In the last row the 4 MiB are in the link itself.
    const Caso casos[] = {
        {con_relleno(max_argumentos_lanzamiento, 10), true},
        {con_relleno(max_argumentos_lanzamiento + 1, 1), false},
        {{"tinda", enlace, std::string(max_bytes_lanzamiento - 5 - enlace.size(), 'x')}, true},
        {{"tinda", enlace, std::string(max_bytes_lanzamiento - 4 - enlace.size(), 'x')}, false},
        {{"tinda", "tinda://t/a/c/" + std::string(4 << 20, 'b')}, false},
    };
    for (const auto& c : casos) {
        Escena e("http://localhost:5173/");
        prueba::CapturaRegistro cap;
        al_segunda_instancia(e.app, c.argumentos, "/tmp");
        EXPECT_TRUE(e.v->es_visible) << "el lanzamiento trae la ventana igual";
        EXPECT_EQ(e.app.emitidos.size(), c.atendido ? 1u : 0u) << c.argumentos.size();
        if (c.atendido) {
            EXPECT_TRUE(cap.avisos().empty());
        } else {
            ASSERT_EQ(cap.avisos().size(), 1u);
            EXPECT_EQ(cap.avisos()[0].rfind("lanzamiento ignorado: ", 0), 0u) << cap.avisos()[0];
        }
    }
}

} // namespace
} // namespace tinda::ventana
