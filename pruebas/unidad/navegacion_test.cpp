/*
 * Checks where each address goes: inside the view, out to another program, or nowhere.
 * Classification is tested first on its own, then through politica_navegacion and
 * atender_ventana_nueva, which act on the result by opening outside, warning or handling the
 * secondary window. LimiteSalidas sits between the decision and the opening, and judges by the
 * frame, the user gesture and the time since the last counted exit. Time comes from a fake clock
 * that moves only when a test advances it, so the one-second limit is checked without waiting.
 */
#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/navegacion.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::ventana {
namespace {

// Dereferences the result of the analysis directly, so it is only for literals known to be valid;
// malformed addresses are passed to the code under test as text.
Url url(std::string_view s) {
    return *Url::analizar(s);
}

TEST(Navegacion, Clasificacion) {
    const Url https = url("https://chat.example.com/app");
    const Url dev = url("http://localhost:5173/");
    struct Caso {
        const char* direccion;
        // A pointer to one of the two origins above, which outlive the table.
        const Url* origen;
        Navegacion esperada;
    };
    // An address is inside when scheme, host and effective port match the origin: upper case in
    // the host and an explicit 443 on https change nothing, but 8443 or plain http do. Outside
    // covers other http and https sites, mailto and tel. The remaining schemes are rejected even
    // when the host matches, as with wss and ftp here.
    const Caso casos[] = {
        {"tinda-app://localhost/index.html", &https, Navegacion::Dentro},
        {"tinda-app://localhost/", &https, Navegacion::Dentro},
        // La página de arranque solo vive en el esquema propio: un servidor local cualquiera
        // con ese nombre es de fuera.
        {"https://tinda-app.localhost/index.html", &https, Navegacion::Fuera},
        {"http://tinda-app.localhost:8080/", &https, Navegacion::Fuera},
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

using plataforma::HechosNavegacion;
using plataforma::Marco;
using namespace std::chrono_literals;

// Main frame and no gesture, the combination that LimiteSalidas lets through without counting it.
const HechosNavegacion del_principal{Marco::Principal, false};

// Scene with a fixed https origin and one limit shared by its navigations and new windows, as
// happens within a single window.
struct Escena : prueba::Escena {
    Url origen = url("https://chat.example.com/");
    LimiteSalidas limite;
    // Del documento principal y pasado el intervalo: el límite no interviene.
    bool politica(const std::string& direccion) {
        // Moves the clock a whole interval before each request, so two calls in a row are never
        // too close together.
        app.reloj_.avanzar(intervalo_salidas);
        return politica_navegacion(app, origen, direccion, del_principal, limite);
    }
    void ventana_nueva(const std::string& direccion) {
        app.reloj_.avanzar(intervalo_salidas);
        atender_ventana_nueva(app, origen, direccion, del_principal, limite);
    }
};

TEST(Navegacion, PoliticaActua) {
    Escena e;
    prueba::CapturaRegistro cap;
    // True lets the view go on with the navigation. False stops it there, both when the address is
    // handed to another program and when it is rejected.
    EXPECT_TRUE(e.politica("https://chat.example.com/x"));
    EXPECT_FALSE(e.politica("https://otro.example/y"));
    EXPECT_FALSE(e.politica("mailto:a@b.c"));
    EXPECT_FALSE(e.politica("data:text/html,x"));
    // Set after two exits that worked, so only tel:1 fails: it is missing from the opened list and
    // gives a warning instead.
    e.entorno.fallos["abrir_fuera"] = "Operation not supported";
    EXPECT_FALSE(e.politica("tel:1"));
    EXPECT_EQ(e.app.abiertos_fuera,
              (std::vector<std::string>{"https://otro.example/y", "mailto:a@b.c"}));
    // For data and tel the warning shows only the scheme followed by an ellipsis, so their content
    // does not reach the log.
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"navegación rechazada: data:…",
                                        "no se pudo abrir fuera tel:…: Operation not supported"}));
}

TEST(Navegacion, VentanaSecundariaReutilizableYRecreada) {
    Escena e;
    prueba::CapturaRegistro cap;
    // Same origin as the scene, so it opens in a secondary window and not in another program.
    e.ventana_nueva("https://chat.example.com/entrar?n=1");
    auto* sec = e.app.falsa("secundaria");
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->config.tamano, (plataforma::Tamano{1040, 760}));
    EXPECT_EQ(sec->config.minimo, (plataforma::Tamano{720, 480}));
    EXPECT_FALSE(sec->config.barra_integrada);
    EXPECT_FALSE(sec->config.transparente);
    EXPECT_FALSE(sec->config.guion_inicio.has_value()) << "sin globales";
    EXPECT_EQ(sec->config.guion_api, puente::guion_api_pagina());
    EXPECT_FALSE(sec->config.salir_al_cerrar);
    EXPECT_EQ(sec->titulo, "Tinda");
    EXPECT_FALSE(sec->config.manejadores.ventana_nueva) << "solo la principal las atiende";

    // Minimized by hand to check that reusing the window leaves that state alone.
    sec->minimizada = true;
    e.ventana_nueva("https://chat.example.com/entrar?n=2");
    EXPECT_EQ(e.app.falsa("secundaria"), sec) << "la misma ventana";
    EXPECT_EQ(sec->url, "https://chat.example.com/entrar?n=2");
    EXPECT_TRUE(sec->minimizada) << "no se desminimiza";
    // Created once; the second request loads, shows and focuses the same window, in that order.
    EXPECT_EQ(
        e.entorno.filtrar({"cargar", "mostrar", "enfocar", "crear_ventana"}),
        (std::vector<std::string>{"crear_ventana secundaria https://chat.example.com/entrar?n=1",
                                  "cargar secundaria https://chat.example.com/entrar?n=2",
                                  "mostrar secundaria", "enfocar secundaria"}));

    // El título sigue al del documento.
    sec->config.manejadores.titulo("Entrar");
    EXPECT_EQ(sec->titulo, "Entrar");

    // Cerrada, la siguiente petición crea otra de nuevo a 1040 × 760.
    EXPECT_TRUE(sec->pedir_cierre());
    // Destroys the window that sec points to, so from here on it is looked up again by its label.
    e.app.destruir("secundaria");
    e.ventana_nueva("https://chat.example.com/entrar?n=3");
    ASSERT_NE(e.app.falsa("secundaria"), nullptr);
    EXPECT_EQ(e.app.falsa("secundaria")->tamano_logico, (plataforma::Tamano{1040, 760}));
    EXPECT_TRUE(cap.avisos().empty());
}

TEST(Navegacion, VentanasNuevasRechazadasOFuera) {
    Escena e;
    prueba::CapturaRegistro cap;
    // about:blank is inside for a navigation, as the classification table shows, but as a new
    // window it is refused and creates nothing.
    e.ventana_nueva("about:blank");
    e.ventana_nueva("javascript:void(0)");
    e.ventana_nueva("https://otro.example/");
    EXPECT_EQ(e.app.falsa("secundaria"), nullptr);
    EXPECT_EQ(e.app.abiertos_fuera, (std::vector<std::string>{"https://otro.example/"}));

    // Three requests in a row: creation fails and leaves no window, the next one creates it, and
    // the last finds it but fails to load. The two failures give different warnings.
    e.entorno.fallos["crear_ventana"] = "sin memoria";
    e.ventana_nueva("https://chat.example.com/a");
    e.entorno.fallos.clear();
    e.ventana_nueva("https://chat.example.com/a");
    e.entorno.fallos["cargar"] = "vista rota";
    e.ventana_nueva("https://chat.example.com/b");
    // In order of the requests. about:blank appears whole, while of the javascript address only
    // the scheme is shown.
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{
                  "ventana nueva rechazada: about:blank", "ventana nueva rechazada: javascript:…",
                  "no se pudo abrir la ventana secundaria: sin memoria",
                  "no se pudo reutilizar la ventana secundaria: vista rota"}));
}

// Entregar algo a otro programa: del documento principal, siempre; de cualquier otro marco
// (o de uno que no se sabe), con un gesto del usuario y como mucho una vez por segundo,
// contando solo eso.
TEST(Navegacion, LimiteDeSalidas) {
    struct Paso {
        std::chrono::milliseconds espera; // antes de este paso
        Marco marco;
        bool gesto;
        DecisionSalida esperada;
    };
    // Step 4 is the first exit that counts, at 0 ms. Step 6 comes at 999 ms and is refused, and
    // step 7, at 1000 ms, passes, so a refusal does not restart the interval. Foreign and unknown
    // frames share the count. Step 8, without a gesture, counts for nothing, so step 9 passes at
    // 2000 ms; step 10 at 2200 ms is too soon, and step 11 at 3000 ms passes.
    const Paso pasos[] = {
        {0ms, Marco::Ajeno, false, DecisionSalida::AjenaSinGesto},
        {0ms, Marco::Desconocido, false, DecisionSalida::AjenaSinGesto},
        {0ms, Marco::Principal, false, DecisionSalida::Entregar},
        {0ms, Marco::Principal, true, DecisionSalida::Entregar},
        {0ms, Marco::Desconocido, true, DecisionSalida::Entregar},
        {0ms, Marco::Principal, false, DecisionSalida::Entregar},
        {999ms, Marco::Ajeno, true, DecisionSalida::Seguida},
        {1ms, Marco::Ajeno, true, DecisionSalida::Entregar},
        {1000ms, Marco::Ajeno, false, DecisionSalida::AjenaSinGesto},
        {0ms, Marco::Desconocido, true, DecisionSalida::Entregar},
        {200ms, Marco::Desconocido, true, DecisionSalida::Seguida},
        {800ms, Marco::Desconocido, true, DecisionSalida::Entregar},
    };
    falsa::RelojFalso reloj;
    LimiteSalidas limite;
    int n = 0;
    for (const auto& p : pasos) {
        // The wait belongs before the decision, so the times in the table are measured from the
        // previous step.
        reloj.avanzar(p.espera);
        EXPECT_EQ(limite.decidir({p.marco, p.gesto}, reloj.ahora()), p.esperada) << "paso " << n;
        ++n;
    }
}

// La ráfaga de un iframe ajeno (seis mailto: en 1,2 s, sin gesto) no abre nada; con gesto,
// uno por segundo; el documento principal abre siempre. Cada ventana lleva su propia cuenta.
TEST(Navegacion, RafagaDeMarcoAjeno) {
    Escena e;
    prueba::CapturaRegistro cap;
    // Here the handlers keep the limit themselves, unlike in the scene's own helpers, which pass
    // theirs in and advance the clock.
    auto m = manejadores_de_navegacion(e.app, e.origen, true);
    // Six attempts 200 ms apart without a gesture: the navigation is refused each time and nothing
    // is opened.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(m.politica("mailto:a@b.c", {Marco::Ajeno, false}));
        e.app.reloj_.avanzar(200ms);
    }
    EXPECT_TRUE(e.app.abiertos_fuera.empty());
    // The refused burst used up no allowance, so the first exit with a gesture passes. The tel and
    // the new window that follow come at the same instant and are dropped, while the main frame
    // still gets through.
    EXPECT_FALSE(m.politica("mailto:a@b.c", {Marco::Desconocido, true}));
    EXPECT_FALSE(m.politica("tel:1", {Marco::Ajeno, true}));
    m.ventana_nueva("https://otro.example/", {Marco::Desconocido, true});
    EXPECT_FALSE(m.politica("https://otro.example/p", {Marco::Principal, false}));
    EXPECT_EQ(e.app.abiertos_fuera,
              (std::vector<std::string>{"mailto:a@b.c", "https://otro.example/p"}));
    // Other handlers have a count of their own: tel:2 passes although the clock has not moved
    // since the mailto that m let out.
    auto otra = manejadores_de_navegacion(e.app, e.origen, false);
    EXPECT_FALSE(otra.politica("tel:2", {Marco::Ajeno, true}));
    EXPECT_EQ(e.app.abiertos_fuera.back(), "tel:2");
    auto avisos = cap.avisos();
    // Six from the burst without a gesture and two for being too close together, at indexes 6 and
    // 7.
    ASSERT_EQ(avisos.size(), 8u);
    EXPECT_EQ(avisos[0], "salida descartada: de un marco ajeno sin gesto del usuario: mailto:…");
    EXPECT_EQ(avisos[6], "salida descartada: demasiado seguida: tel:…");
    EXPECT_EQ(avisos[7], "salida descartada: demasiado seguida: https://otro.example/");
}

} // namespace
} // namespace tinda::ventana
