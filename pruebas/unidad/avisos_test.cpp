/*
 * Exercises native notices from both ends: what the page or C++ code asks to publish, and what
 * happens when the user clicks a notice. Most tests build a scene over a fake platform, set its
 * replies or injected failures first, make the call, then compare the returned status, the notices
 * the fake recorded and the captured log lines. Page requests go through `e.llamar`, which yields
 * a status and a JSON value; clicks enter through the handler that `iniciar_avisos` installs, and
 * their effects are visible after the executor's pending work has run. The bounded queue is tested
 * on its own, without a scene.
 */
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/aplicacion/ciclo.hpp"
#include "nucleo/avisos/avisos.hpp"
#include "nucleo/plataforma/cola_avisos.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/puente.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::avisos {
namespace {

using nlohmann::json;
using plataforma::RespuestaPermisoAvisos;
using plataforma::SinEstadoPermiso;

// La aplicación con "principal" y un llamador del origen web.
struct Escena : prueba::Escena {
    // `disponible` is set before the settings and the web caller are prepared, so the whole scene
    // runs with the chosen service state; passing false simulates a desktop with no notice server.
    explicit Escena(bool con_avisos = true) {
        app.avisos_falsos.disponible = con_avisos;
        con_ajustes();
        para_la_pagina();
    }
};

// Dos en vuelo y tres esperando: lo demás desplaza a lo más viejo de la espera, sale en orden,
// y lo descartado se dice una vez por ráfaga, cuando ya nada espera (o al cerrar).
TEST(Avisos, ColaAcotadaEnVueloYEnEspera) {
    // The limits are two in flight and three waiting. Adding does not put anything in flight by
    // itself: a notice moves there when `siguiente` hands it out, and `respondido` frees its
    // place.
    plataforma::ColaAvisos cola(2, 3);
    auto poner = [&](int desde, int hasta) {
        for (int i = desde; i < hasta; ++i)
            cola.poner({std::to_string(i), "", "tinda", std::nullopt, false});
    };
    // Takes notices until `siguiente` returns nothing, which happens either because the wait is
    // empty or because both in-flight places are taken. An empty result therefore doesn't mean
    // that nothing is waiting.
    auto sacar = [&] {
        std::vector<std::string> r;
        while (auto a = cola.siguiente())
            r.push_back(a->titulo);
        return r;
    };
    // Seven notices arrive with none handed out yet, so all go through the three waiting places:
    // 4, 5 and 6 remain and 0 to 3 are displaced, which is the 4 reported further down.
    poner(0, 7); // 0 a 3 no caben en la espera
    EXPECT_EQ(cola.informe_descartados(), std::nullopt) << "aún espera algo";
    EXPECT_EQ(sacar(), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(cola.en_vuelo(), 2u);
    // One answer frees one of the two places, so exactly one more notice, 6, can leave. That
    // empties the wait and lets the pending discard count be reported.
    cola.respondido();
    EXPECT_EQ(sacar(), (std::vector<std::string>{"6"}));
    EXPECT_EQ(cola.informe_descartados(), "avisos descartados por ser demasiados a la vez: 4");
    // Reporting resets the count; otherwise the total at closing below would also include the
    // first four.
    EXPECT_EQ(cola.informe_descartados(), std::nullopt) << "una sola vez";

    // Sin descartes, nada que decir; lo que espera al cerrar también se pierde, y consta.
    poner(7, 10);
    // 5 and 6, or whichever two remain unanswered, still fill both in-flight places, so 7, 8 and 9
    // stay waiting.
    EXPECT_EQ(sacar(), std::vector<std::string>{});
    EXPECT_EQ(cola.en_espera(), 3u);
    poner(10, 11);
    // The 4 here is a new sum: 7 was displaced by 10, and 8, 9 and 10 were still waiting when the
    // queue closed. Notices in flight are not counted as lost.
    EXPECT_EQ(cola.cerrar(), "avisos descartados por ser demasiados a la vez: 4");
    EXPECT_EQ(cola.en_espera(), 0u);
    plataforma::ColaAvisos vacia;
    EXPECT_EQ(vacia.cerrar(), std::nullopt);
}

// These strings are a contract with the page: the permission command returns the same three
// values, as the table in PermisoSegunElSistema shows.
TEST(Avisos, TextosDelPermiso) {
    EXPECT_EQ(texto_permiso(EstadoPermiso::Concedido), "concedido");
    EXPECT_EQ(texto_permiso(EstadoPermiso::Denegado), "denegado");
    EXPECT_EQ(texto_permiso(EstadoPermiso::SinDecidir), "sin_decidir");
}

TEST(Avisos, IniciarDosVecesNoCambiaNada) {
    Escena e;
    prueba::CapturaRegistro cap;
    iniciar_avisos(e.app);
    ASSERT_TRUE(e.app.avisos_falsos.manejador) << "el manejador llega a la plataforma";
    EXPECT_TRUE(cap.lineas().empty());

    // The handler is cleared by hand so that a second installation would be noticed; if it were
    // left in place, replacing it with an equivalent one would look the same as doing nothing.
    e.app.avisos_falsos.manejador = nullptr;
    iniciar_avisos(e.app);
    EXPECT_FALSE(e.app.avisos_falsos.manejador) << "la segunda vez no se instala nada";
    ASSERT_EQ(cap.lineas().size(), 1u);
    EXPECT_EQ(cap.lineas()[0].nivel, "warning");
    EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::avisos");
    EXPECT_EQ(cap.lineas()[0].mensaje, "avisos ya iniciados");

    // Cada aplicación tiene su celda: otra se inicia sin aviso.
    Escena otra;
    prueba::CapturaRegistro cap2;
    iniciar_avisos(otra.app);
    EXPECT_TRUE(otra.app.avisos_falsos.manejador);
    EXPECT_TRUE(cap2.lineas().empty());
}

TEST(Avisos, SinServicioTodoQuedaDesactivado) {
    Escena e(false);
    prueba::CapturaRegistro cap;
    iniciar_avisos(e.app);
    EXPECT_FALSE(e.app.avisos_falsos.manejador);
    ASSERT_EQ(cap.lineas().size(), 1u);
    EXPECT_EQ(cap.lineas()[0].nivel, "warning");
    EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::avisos");
    EXPECT_EQ(cap.lineas()[0].mensaje,
              "sin servidor de avisos: los avisos nativos quedan desactivados");

    // Ya iniciados (aunque sin servicio): la segunda vez es la de siempre.
    iniciar_avisos(e.app);
    EXPECT_EQ(cap.avisos().back(), "avisos ya iniciados");

    // The destination is valid and the permission is requested both ways, so the missing service
    // is the one reason for these calls to fail.
    const std::pair<const char*, const char*> llamadas[] = {
        {"tinda_notificar", R"({"titulo": "a", "cuerpo": "b", "destino": "/t/1/c/2"})"},
        {"tinda_permiso_notificaciones", R"({"pedir": true})"},
        {"tinda_permiso_notificaciones", R"({"pedir": false})"},
    };
    for (const auto& [nombre, cuerpo] : llamadas)
        EXPECT_EQ(e.llamar(nombre, cuerpo), (std::pair<int, json>{400, "sin_bundle"}))
            << nombre << " " << cuerpo;
    EXPECT_EQ(avisar(e.app, "a", "b", std::nullopt, false).error(), "sin_bundle");
    EXPECT_TRUE(e.app.avisos_falsos.publicados.empty());
    EXPECT_TRUE(e.app.avisos_falsos.consultas.empty()) << "sin servicio no se pregunta";
    EXPECT_TRUE(e.app.avisos_falsos.peticiones.empty());
}

TEST(Avisos, PulsarSegunElDestino) {
    struct Caso {
        // No destination and an empty one are different cases: `nullopt` brings the window forward
        // without navigating, whereas "" is an invalid route that leaves the window alone and logs
        // a warning.
        std::optional<std::string> destino;
        bool trae_ventana;
        std::vector<std::string> emitidos;
        std::vector<std::string> avisos;
    };
    const Caso casos[] = {
        {std::nullopt, true, {}, {}},
        {"/t/7/c/9/mensaje/3",
         true,
         {R"(tinda:navegar {"ruta":"/t/7/c/9/mensaje/3"} a principal)"},
         {}},
        {"/t/", true, {R"(tinda:navegar {"ruta":"/t/"} a principal)"}, {}},
        {"https://ejemplo.invalid/t/1",
         false,
         {},
         {"aviso con destino inválido: destino_no_valido"}},
        {"/t/1/../../ajustes", false, {}, {"aviso con destino inválido: destino_no_valido"}},
        {"/t/1\n/c/2", false, {}, {"aviso con destino inválido: destino_no_valido"}},
        {"", false, {}, {"aviso con destino inválido: destino_no_valido"}},
    };
    for (const auto& c : casos) {
        Escena e;
        iniciar_avisos(e.app);
        auto* v = e.principal();
        // The window starts hidden and minimised so that bringing it forward needs all three
        // steps, and the journal is cleared so that it holds only what the click causes.
        v->es_visible = false;
        v->minimizada = true;
        e.entorno.diario.clear();
        prueba::CapturaRegistro cap;
        e.app.avisos_falsos.pulsar(c.destino);
        // The click's effects are queued on the application's executor, so the checks below must
        // come after this call.
        e.app.ejecutor_.ejecutar_pendientes();
        const auto que = c.destino.value_or("(ninguno)");
        EXPECT_EQ(v->es_visible && !v->minimizada && v->enfocada, c.trae_ventana) << que;
        // The combined check above is already false if just one of its three conditions fails, so
        // it would accept a window that was only partly restored. The journal proves that none of
        // the three operations was attempted.
        if (!c.trae_ventana) {
            EXPECT_TRUE(e.entorno.filtrar({"desminimizar", "mostrar", "enfocar"}).empty()) << que;
        }
        EXPECT_EQ(e.eventos(), c.emitidos) << que;
        EXPECT_EQ(cap.avisos(), c.avisos) << que;
        for (const auto& l : cap.lineas())
            EXPECT_EQ(l.objetivo, "tinda_lib") << que;
    }
}

TEST(Avisos, NotificarLimpiaYCompleta) {
    // The cut keeps 119 characters and adds "…", giving 120 in total. In UTF-8 that is 122 bytes,
    // so the limit counts characters and not bytes; the body works the same way with 299 plus one.
    const std::string t119(119, 't');
    const std::string c299(299, 'c');
    struct Caso {
        json argumentos;
        // The values go in the order `titulo`, `cuerpo`, `hilo`, `destino`, `sonido`. The third
        // and fourth are both text, so swapping them would still compile.
        plataforma::AvisoNativo esperado;
    };
    // The first row shows how the thread is derived: "/t/7/c/9/mensaje/3" is grouped under
    // "/t/7/c/9" while the destination keeps the message. In the other rows thread and destination
    // are equal. In the row with tabs, 119 letters, six tabs and an "x" make 126 characters, but
    // without the tabs exactly 120 remain, so nothing is cut.
    const Caso casos[] = {
        // Sin sonido dicho, o null: con sonido.
        {{{"titulo", "Ana"}, {"cuerpo", "Hola"}, {"destino", "/t/7/c/9/mensaje/3"}},
         {"Ana", "Hola", "/t/7/c/9", "/t/7/c/9/mensaje/3", true}},
        {{{"titulo", "Ana"}, {"cuerpo", "Hola"}, {"destino", "/t/7/x/9"}, {"sonido", nullptr}},
         {"Ana", "Hola", "/t/7/x/9", "/t/7/x/9", true}},
        {{{"titulo", "Ana"}, {"cuerpo", "Hola"}, {"destino", "/t/7/c"}, {"sonido", false}},
         {"Ana", "Hola", "/t/7/c", "/t/7/c", false}},
        {{{"titulo", "Ana"}, {"cuerpo", "Hola"}, {"destino", "/t/"}, {"sonido", true}},
         {"Ana", "Hola", "/t/", "/t/", true}},
        // Límites: 120 y 300 pasan enteros; uno más, se cortan con "…".
        {{{"titulo", std::string(120, 't')},
          {"cuerpo", std::string(300, 'c')},
          {"destino", "/t/1"}},
         {std::string(120, 't'), std::string(300, 'c'), "/t/1", "/t/1", true}},
        {{{"titulo", std::string(121, 't')},
          {"cuerpo", std::string(301, 'c')},
          {"destino", "/t/1"}},
         {t119 + "…", c299 + "…", "/t/1", "/t/1", true}},
        // Los controles se quitan antes de contar; el salto de línea se queda.
        {{{"titulo", std::string(119, 't') + "\t\t\t\t\t\tx"},
          {"cuerpo", "uno\r\ndos\u0007\u0085"},
          {"destino", "/t/1"}},
         {t119 + "x", "uno\ndos", "/t/1", "/t/1", true}},
        // El marcado se entrega tal cual: escaparlo es cosa del servidor que lo interprete.
        {{{"titulo", "<b>x</b>"},
          {"cuerpo", "<a href='y'>z</a> & <img src=q>"},
          {"destino", "/t/1"}},
         {"<b>x</b>", "<a href='y'>z</a> & <img src=q>", "/t/1", "/t/1", true}},
    };
    for (const auto& c : casos) {
        Escena e;
        auto [estado, valor] = e.llamar("tinda_notificar", c.argumentos.dump());
        EXPECT_EQ(estado, 200) << c.argumentos;
        EXPECT_EQ(valor, nullptr) << c.argumentos;
        // This must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u) << c.argumentos;
        const auto& p = e.app.avisos_falsos.publicados[0];
        EXPECT_EQ(p.titulo, c.esperado.titulo) << c.argumentos;
        EXPECT_EQ(p.cuerpo, c.esperado.cuerpo) << c.argumentos;
        EXPECT_EQ(p.hilo, c.esperado.hilo) << c.argumentos;
        EXPECT_EQ(p.destino, c.esperado.destino) << c.argumentos;
        EXPECT_EQ(p.sonido, c.esperado.sonido) << c.argumentos;
    }
}

TEST(Avisos, NotificarConDestinoNoValido) {
    // A destination is refused, not repaired: the tab and U+0085, which would be stripped from a
    // title or body, make the call fail here. "/t" fails because the prefix needs its final slash,
    // while "/t/" alone is accepted in the table above.
    const char* destinos[] = {"/t",      "/c/ana", "t/1",       "/t/1/../2", "/t/x://y",
                              "/t/a\\b", "/t/1\t", "/t/\u0085", ""};
    for (const char* d : destinos) {
        Escena e;
        prueba::CapturaRegistro cap;
        auto [estado, valor] = e.llamar(
            "tinda_notificar", json{{"titulo", "a"}, {"cuerpo", "b"}, {"destino", d}}.dump());
        EXPECT_EQ(estado, 400) << d;
        EXPECT_EQ(valor, "destino_no_valido") << d;
        EXPECT_TRUE(e.app.avisos_falsos.publicados.empty()) << d;
        // An invalid destination sent by the page is reported to the page alone; the same problem
        // in a clicked notice has no caller to answer to and goes to the log.
        EXPECT_TRUE(cap.lineas().empty()) << d;
    }
    // 512 bytes pasan; 513 no.
    Escena e;
    // The prefix takes 3 bytes and the filler 509, which makes exactly 512; the second call adds
    // one more.
    const std::string largo = "/t/" + std::string(509, 'x');
    EXPECT_EQ(e.llamar("tinda_notificar",
                       json{{"titulo", "a"}, {"cuerpo", "b"}, {"destino", largo}}.dump())
                  .second,
              nullptr);
    EXPECT_EQ(e.llamar("tinda_notificar",
                       json{{"titulo", "a"}, {"cuerpo", "b"}, {"destino", largo + "x"}}.dump())
                  .second,
              "destino_no_valido");
    // Sin destino no hay aviso que la página pueda mandar.
    EXPECT_EQ(e.llamar("tinda_notificar", R"({"titulo": "a", "cuerpo": "b"})").second,
              "argumento `destino` no válido para el comando `tinda_notificar`: falta");
    // Of the three calls made on this scene, only the 512-byte one gets published.
    EXPECT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
}

TEST(Avisos, ElErrorDeLaPlataformaPasaTalCual) {
    Escena e;
    // The injected failure is keyed by the operation's name, and its text must reach the page
    // unchanged, with status 400.
    e.entorno.fallos["publicar_aviso"] = "sin bus de sesión";
    EXPECT_EQ(e.llamar("tinda_notificar", R"({"titulo": "a", "cuerpo": "b", "destino": "/t/1"})"),
              (std::pair<int, json>{400, "sin bus de sesión"}));
}

// Lo que contesta el sistema a la consulta y, si se pide, a la petición, y lo que ve la página.
TEST(Avisos, PermisoSegunElSistema) {
    using std::chrono::milliseconds;
    const RespuestaPermisoAvisos concedido = EstadoPermiso::Concedido;
    const RespuestaPermisoAvisos denegado = EstadoPermiso::Denegado;
    const RespuestaPermisoAvisos sin_decidir = EstadoPermiso::SinDecidir;
    // There are two ways to get no state, and they are treated differently: no service gives
    // "sin_bundle" without a warning, while no answer gives "sin_respuesta" and logs which step
    // timed out.
    const RespuestaPermisoAvisos sin_servicio = tl::make_unexpected(SinEstadoPermiso::SinServicio);
    const RespuestaPermisoAvisos sin_respuesta =
        tl::make_unexpected(SinEstadoPermiso::SinRespuesta);
    const std::vector<std::string> tarde_consulta{
        "el servidor de avisos no respondió a tiempo: estado del permiso"};
    const std::vector<std::string> tarde_peticion{
        "el servidor de avisos no respondió a tiempo: petición de permiso"};
    // The fake records the timeout of each call, so comparing with this one-element list checks
    // both that there was a single call and that it waited 60 seconds.
    const std::vector<milliseconds> un_minuto{std::chrono::seconds(60)};
    struct Caso {
        RespuestaPermisoAvisos consulta;
        // What the fake would answer to a request. In the rows where no request is expected it
        // differs from `consulta`, so an unwanted request would change the value the page sees.
        RespuestaPermisoAvisos decision;
        bool pedir;
        int estado;
        json valor;
        bool se_pide;
        std::vector<std::string> avisos;
    };
    // The system is asked for a decision only when the query says `SinDecidir` and the page passed
    // `pedir`; any other combination answers from the query alone.
    const Caso casos[] = {
        {concedido, denegado, false, 200, "concedido", false, {}},
        {concedido, denegado, true, 200, "concedido", false, {}},
        // Lo decidido no se vuelve a pedir, aunque la página lo pida.
        {denegado, concedido, true, 200, "denegado", false, {}},
        {denegado, concedido, false, 200, "denegado", false, {}},
        {sin_decidir, concedido, false, 200, "sin_decidir", false, {}},
        {sin_decidir, concedido, true, 200, "concedido", true, {}},
        {sin_decidir, denegado, true, 200, "denegado", true, {}},
        {sin_decidir, sin_respuesta, true, 400, "sin_respuesta", true, tarde_peticion},
        {sin_decidir, sin_servicio, true, 400, "sin_bundle", true, {}},
        {sin_servicio, concedido, true, 400, "sin_bundle", false, {}},
        {sin_respuesta, concedido, false, 400, "sin_respuesta", false, tarde_consulta},
        {sin_respuesta, sin_decidir, true, 400, "sin_respuesta", false, tarde_consulta},
    };
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const auto& c = casos[i];
        Escena e;
        e.app.avisos_falsos.permiso = c.consulta;
        e.app.avisos_falsos.decision = c.decision;
        prueba::CapturaRegistro cap;
        auto [estado, valor] =
            e.llamar("tinda_permiso_notificaciones", json{{"pedir", c.pedir}}.dump());
        const auto caso = "caso " + std::to_string(i);
        EXPECT_EQ(estado, c.estado) << caso;
        EXPECT_EQ(valor, c.valor) << caso;
        EXPECT_EQ(e.app.avisos_falsos.consultas, un_minuto) << "una consulta, un minuto: " << caso;
        EXPECT_EQ(e.app.avisos_falsos.peticiones,
                  c.se_pide ? un_minuto : std::vector<milliseconds>{})
            << caso;
        EXPECT_EQ(cap.avisos(), c.avisos) << caso;
        for (const auto& l : cap.lineas())
            EXPECT_EQ(l.objetivo, "tinda_lib::avisos");
        EXPECT_TRUE(e.app.avisos_falsos.publicados.empty()) << "preguntar no publica nada";
    }
}

TEST(Avisos, AvisarDesdeOtroHilo) {
    Escena e;
    // It starts as a failure so that the check below can't pass unless the thread really assigned
    // its result.
    Resultado<void> r = fallo("sin llamar");
    std::thread hilo([&] { r = avisar(e.app, "Descarga", "lista.pdf", std::nullopt, false); });
    // Joining before reading `r` and the published list is what makes sharing them without a lock
    // valid. The notice is already there at this point, without running the executor's pending
    // work.
    hilo.join();
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
    const auto& p = e.app.avisos_falsos.publicados[0];
    EXPECT_EQ(p.titulo, "Descarga");
    EXPECT_EQ(p.cuerpo, "lista.pdf");
    // With no destination to derive a thread from, the notice goes to the general thread "tinda".
    EXPECT_EQ(p.hilo, "tinda");
    EXPECT_EQ(p.destino, std::nullopt);
    EXPECT_FALSE(p.sonido);

    // Availability is checked on every call, so a service that disappears after a successful
    // notice turns the next one into "sin_bundle".
    e.app.avisos_falsos.disponible = false;
    std::thread otro([&] { r = avisar(e.app, "a", "b", std::nullopt, false); });
    otro.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin_bundle");
}

TEST(Avisos, ElArranqueLosInicia) {
    prueba::EscenaArmazon e;
    // Nothing here calls `iniciar_avisos` directly: the handler has to come from the normal
    // startup path, and it must exist before the click is simulated.
    ASSERT_TRUE(aplicacion::preparar(e.app));
    ASSERT_TRUE(e.app.avisos_falsos.manejador);
    e.app.avisos_falsos.pulsar("/t/1/c/2");
    e.app.ejecutor_.ejecutar_pendientes();
    ASSERT_FALSE(e.app.emitidos.empty());
    // Looks at the last event, so anything startup may have emitted earlier doesn't affect the
    // result.
    EXPECT_EQ(e.app.emitidos.back().evento, "tinda:navegar");
    EXPECT_EQ(e.app.emitidos.back().carga, (json{{"ruta", "/t/1/c/2"}}));
}

} // namespace
} // namespace tinda::avisos
