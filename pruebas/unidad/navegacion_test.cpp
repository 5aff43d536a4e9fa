#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "nucleo/ventana/navegacion.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

Url url(std::string_view s) { return *Url::analizar(s); }

TEST(Navegacion, Clasificacion) {
    const Url https = url("https://chat.example.com/app");
    const Url dev = url("http://localhost:5173/");
    struct Caso {
        const char* direccion;
        const Url* origen;
        Navegacion esperada;
    };
    const Caso casos[] = {
        {"tinda-app://localhost/index.html", &https, Navegacion::Dentro},
        {"tinda-app://localhost/", &https, Navegacion::Dentro},
        {"https://tinda-app.localhost/index.html", &https, Navegacion::Dentro},
        {"http://tinda-app.localhost/", &https, Navegacion::Dentro},
        {"tinda-app://ipc/tinda_version", &https, Navegacion::Rechazada},
        {"https://chat.example.com/otra?x=1#y", &https, Navegacion::Dentro},
        {"https://CHAT.Example.com/", &https, Navegacion::Dentro},
        {"https://chat.example.com:443/", &https, Navegacion::Dentro},
        {"https://chat.example.com:8443/", &https, Navegacion::Fuera},
        {"http://chat.example.com/", &https, Navegacion::Fuera},
        {"wss://chat.example.com/", &https, Navegacion::Rechazada},
        {"http://localhost:5173/otra.html", &dev, Navegacion::Dentro},
        {"http://localhost/", &dev, Navegacion::Fuera},
        {"http://127.0.0.1:5173/", &dev, Navegacion::Fuera},
        {"https://otro.example/", &https, Navegacion::Fuera},
        {"mailto:ana@example.com", &https, Navegacion::Fuera},
        {"tel:+34600000000", &https, Navegacion::Fuera},
        {"about:blank", &https, Navegacion::Dentro},
        {"about:srcdoc", &https, Navegacion::Rechazada},
        {"about:blank#x", &https, Navegacion::Dentro},
        {"data:text/html,hola", &https, Navegacion::Rechazada},
        {"blob:https://chat.example.com/1234", &https, Navegacion::Rechazada},
        {"javascript:alert(1)", &https, Navegacion::Rechazada},
        {"file:///etc/passwd", &https, Navegacion::Rechazada},
        {"tinda://t/ws1/c/conv9", &https, Navegacion::Rechazada},
        {"ftp://chat.example.com/", &https, Navegacion::Rechazada},
        {"no es una url", &https, Navegacion::Rechazada},
    };
    for (const auto& c : casos)
        EXPECT_EQ(clasificar_navegacion(c.direccion, *c.origen), c.esperada) << c.direccion;

    // Sin host en ninguno de los dos, y el puerto por defecto de ftp.
    EXPECT_EQ(clasificar_navegacion("ftp://h:21/x", url("ftp://h/")), Navegacion::Dentro);
}

struct Escena {
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app{entorno};
    Url origen = url("https://chat.example.com/");
};

TEST(Navegacion, PoliticaActua) {
    Escena e;
    prueba::CapturaRegistro cap;
    EXPECT_TRUE(politica_navegacion(e.app, e.origen, "https://chat.example.com/x"));
    EXPECT_FALSE(politica_navegacion(e.app, e.origen, "https://otro.example/y"));
    EXPECT_FALSE(politica_navegacion(e.app, e.origen, "mailto:a@b.c"));
    EXPECT_FALSE(politica_navegacion(e.app, e.origen, "data:text/html,x"));
    e.entorno.fallos["abrir_fuera"] = "Operation not supported";
    EXPECT_FALSE(politica_navegacion(e.app, e.origen, "tel:1"));
    EXPECT_EQ(e.app.abiertos_fuera,
              (std::vector<std::string>{"https://otro.example/y", "mailto:a@b.c"}));
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"navegación rechazada: data:…",
                                        "no se pudo abrir fuera tel:…: Operation not supported"}));
}

TEST(Navegacion, VentanaSecundariaReutilizableYRecreada) {
    Escena e;
    prueba::CapturaRegistro cap;
    atender_ventana_nueva(e.app, e.origen, "https://chat.example.com/entrar?n=1");
    auto* sec = e.app.falsa("secundaria");
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->config.tamano, (plataforma::Tamano{1040, 760}));
    EXPECT_EQ(sec->config.minimo, (plataforma::Tamano{720, 480}));
    EXPECT_FALSE(sec->config.barra_integrada);
    EXPECT_FALSE(sec->config.transparente);
    EXPECT_FALSE(sec->config.guion_inicio.has_value()) << "sin globales";
    EXPECT_EQ(sec->titulo, "Tinda");
    EXPECT_FALSE(sec->config.manejadores.ventana_nueva) << "solo la principal las atiende";

    sec->minimizada = true;
    atender_ventana_nueva(e.app, e.origen, "https://chat.example.com/entrar?n=2");
    EXPECT_EQ(e.app.falsa("secundaria"), sec) << "la misma ventana";
    EXPECT_EQ(sec->url, "https://chat.example.com/entrar?n=2");
    EXPECT_TRUE(sec->minimizada) << "no se desminimiza";
    EXPECT_EQ(e.entorno.filtrar({"cargar", "mostrar", "enfocar", "crear_ventana"}),
              (std::vector<std::string>{
                  "crear_ventana secundaria https://chat.example.com/entrar?n=1",
                  "cargar secundaria https://chat.example.com/entrar?n=2", "mostrar secundaria",
                  "enfocar secundaria"}));

    // El título sigue al del documento.
    sec->config.manejadores.titulo("Entrar");
    EXPECT_EQ(sec->titulo, "Entrar");

    // Cerrada, la siguiente petición crea otra de nuevo a 1040 × 760.
    EXPECT_TRUE(sec->pedir_cierre());
    e.app.destruir("secundaria");
    atender_ventana_nueva(e.app, e.origen, "https://chat.example.com/entrar?n=3");
    ASSERT_NE(e.app.falsa("secundaria"), nullptr);
    EXPECT_EQ(e.app.falsa("secundaria")->tamano_logico, (plataforma::Tamano{1040, 760}));
    EXPECT_TRUE(cap.avisos().empty());
}

TEST(Navegacion, VentanasNuevasRechazadasOFuera) {
    Escena e;
    prueba::CapturaRegistro cap;
    atender_ventana_nueva(e.app, e.origen, "about:blank");
    atender_ventana_nueva(e.app, e.origen, "javascript:void(0)");
    atender_ventana_nueva(e.app, e.origen, "https://otro.example/");
    EXPECT_EQ(e.app.falsa("secundaria"), nullptr);
    EXPECT_EQ(e.app.abiertos_fuera, (std::vector<std::string>{"https://otro.example/"}));

    e.entorno.fallos["crear_ventana"] = "sin memoria";
    atender_ventana_nueva(e.app, e.origen, "https://chat.example.com/a");
    e.entorno.fallos.clear();
    atender_ventana_nueva(e.app, e.origen, "https://chat.example.com/a");
    e.entorno.fallos["cargar"] = "vista rota";
    atender_ventana_nueva(e.app, e.origen, "https://chat.example.com/b");
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{
                  "ventana nueva rechazada: about:blank", "ventana nueva rechazada: javascript:…",
                  "no se pudo abrir la ventana secundaria: sin memoria",
                  "no se pudo reutilizar la ventana secundaria: vista rota"}));
}

} // namespace
} // namespace tinda
