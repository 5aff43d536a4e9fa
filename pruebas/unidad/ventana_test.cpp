/*
 * Checks how the main window gets its start-up script, size, position and zoom, and how its state
 * survives between runs in ventanas.json. The first tests feed tables of cases to plain
 * calculations. The later ones build an Escena, whose fake platform keeps a journal of window
 * calls, can be told to fail a call by name, and holds work queued for the main thread until the
 * test runs it. Warnings are read back through CapturaRegistro. The state tests point the app's
 * configuration folder at a temporary one, so what one scene saves another can restore.
 */
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/ventana/estado_ventanas.hpp"
#include "nucleo/ventana/principal.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::ventana {
namespace {

using plataforma::Monitor;
using plataforma::Tamano;

// The whole script is compared as text, so a change in order or spacing fails too. A missing
// initial path becomes the bare word null, while a present one becomes a quoted string; ñ and the
// closing script tag pass through unescaped.
TEST(VentanaPrincipal, GuionDeArranqueExacto) {
    EXPECT_EQ(guion_de_arranque("http://localhost:5173/", std::nullopt),
              "window.__TINDA_ORIGEN_WEB__ = \"http://localhost:5173/\"; "
              "window.__TINDA_MARCA__ = \"Tinda\"; window.__TINDA_RUTA_INICIAL__ = null; "
              "window.__TINDA_BARRA_INTEGRADA__ = true;");
    // Comillas, barras, controles y letras no ASCII: JSON exacto, nunca un guion roto.
    EXPECT_EQ(guion_de_arranque("https://x.example/", std::string("/t/a\"b\\c\n\x01ñ</script>")),
              "window.__TINDA_ORIGEN_WEB__ = \"https://x.example/\"; "
              "window.__TINDA_MARCA__ = \"Tinda\"; "
              "window.__TINDA_RUTA_INICIAL__ = \"/t/a\\\"b\\\\c\\n\\u0001ñ</script>\"; "
              "window.__TINDA_BARRA_INTEGRADA__ = true;");
}

// Without a usable saved size the window takes 85 % of the monitor, held between 720x480 and
// 1600x1000. So 1440x900 gives 1224x765, 2560x1440 would give 2176x1224 and is cut to the maximum,
// and 800x500 would give 680x425 and is raised to the minimum.
TEST(VentanaPrincipal, TamanoInicial) {
    struct Caso {
        std::optional<std::array<double, 2>> guardado;
        Tamano monitor;
        Tamano esperado;
    };
    // A saved size counts only if it is strictly above 720x480 and no larger than the monitor:
    // 721x481 and exactly 1440x900 are kept, whereas a width of 720, a height of 480 or a width of
    // 1500 discards the pair and falls back to the 85 % rule.
    const Caso casos[] = {
        {std::nullopt, {1440, 900}, {1224, 765}},
        {std::nullopt, {2560, 1440}, {1600, 1000}},
        {std::nullopt, {800, 500}, {720, 480}},
        {std::array<double, 2>{1500, 900}, {1440, 900}, {1224, 765}},
        {std::array<double, 2>{721, 481}, {1440, 900}, {721, 481}},
        {std::array<double, 2>{720, 600}, {1440, 900}, {1224, 765}},
        {std::array<double, 2>{1000, 480}, {1440, 900}, {1224, 765}},
        {std::array<double, 2>{1440, 900}, {1440, 900}, {1440, 900}},
        // 0.85 × 1001 = 850.85 → 851; 0.85 × 1030 = 875.5 → 876 (la mitad se aleja del cero).
        {std::nullopt, {1001, 1030}, {851, 876}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(calcular_tamano_inicial(c.guardado, c.monitor), c.esperado)
            << c.monitor.ancho << "x" << c.monitor.alto;
}

// A position is usable when a monitor shows at least 100 px of the window's width and the full
// height of its top 40 px strip, the part needed to drag it back. The window here is 1224x765.
TEST(VentanaPrincipal, PosicionUsable) {
    const std::vector<Monitor> uno = {{{0, 0}, {1440, 900}, 1.0}};
    // Dos monitores: el segundo a la derecha, con escala 2 (2880×1800 físicos = 1440×900).
    const std::vector<Monitor> dos = {{{0, 0}, {1440, 900}, 1.0}, {{1440, 0}, {2880, 1800}, 2.0}};
    struct Caso {
        plataforma::Punto pos;
        double escala;
        const std::vector<Monitor>* monitores;
        bool usable;
    };
    // The limits follow from the 1440x900 monitor: 1440 - 1340 leaves exactly 100 px, and 860 + 40
    // ends exactly at 900. On the second monitor, x = 2000 leaves 2160 - 2000 = 160 px in view. At
    // x = -2000 the right edge is at -776, outside both.
    const Caso casos[] = {
        {{100, 100}, 1, &uno, true},
        {{1340, 100}, 1, &uno, true},  // justo 100 px de ancho a la vista
        {{1341, 100}, 1, &uno, false}, // 99 px
        {{100, -20}, 1, &uno, false},  // la franja de arriba se sale 20 px
        {{100, 0}, 1, &uno, true},
        {{100, 860}, 1, &uno, true}, // la franja de 40 px cabe entera
        {{100, 861}, 1, &uno, false},
        {{3000, 100}, 1, &uno, false}, // monitor desconectado
        {{2000, 100}, 1, &dos, true},  // en el segundo monitor (lógico 720..2160)
        {{-2000, 100}, 1, &dos, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(posicion_usable(c.pos, {1224, 765}, c.escala, *c.monitores), c.usable)
            << c.pos.x << "," << c.pos.y;
}

// An empty result means there is nothing to apply: the value is out of range, is not a number, or
// is 1.0, which changes nothing. Both ends of the range, 0.5 and 2.0, are accepted.
TEST(VentanaPrincipal, ZoomGuardado) {
    EXPECT_EQ(zoom_a_aplicar(0.4), std::nullopt);
    EXPECT_EQ(zoom_a_aplicar(2.5), std::nullopt);
    EXPECT_EQ(zoom_a_aplicar(1.0), std::nullopt);
    EXPECT_EQ(zoom_a_aplicar(std::nan("")), std::nullopt);
    EXPECT_EQ(zoom_a_aplicar(0.5), 0.5);
    EXPECT_EQ(zoom_a_aplicar(2.0), 2.0);
    EXPECT_EQ(zoom_a_aplicar(1.3), 1.3);
}

// Makes window creation callable from the tests. The pointer it returns is the platform interface
// that the code under test receives; the fake's own fields are reached through falsa("principal").
struct Escena : prueba::Escena {
    plataforma::Ventana* crear() { return crear_ventana(); }
};

TEST(VentanaPrincipal, DimensionarAvisaYCentra) {
    {
        Escena e;
        auto* v = e.crear();
        // x = 3000 lies beyond the monitor, so the position is unusable and the window has to be
        // centred. The journal also fixes the order: size first, since centring depends on the
        // final size.
        e.app.falsa("principal")->posicion = {3000, 100};
        prueba::CapturaRegistro cap;
        dimensionar_ventana_principal(e.app, *v);
        EXPECT_EQ(
            e.entorno.filtrar({"poner_tamano", "centrar"}),
            (std::vector<std::string>{"poner_tamano principal 1224x765", "centrar principal"}));
        EXPECT_TRUE(cap.avisos().empty());
    }
    {
        Escena e;
        auto* v = e.crear();
        e.app.falsa("principal")->posicion = {3000, 100};
        // Both calls fail, and two warnings are expected: a failed resize must not keep the
        // centring from being tried.
        e.entorno.fallos["poner_tamano"] = "sin servidor gráfico";
        e.entorno.fallos["centrar"] = "no";
        prueba::CapturaRegistro cap;
        dimensionar_ventana_principal(e.app, *v);
        EXPECT_EQ(cap.avisos(),
                  (std::vector<std::string>{
                      "no se pudo poner el tamaño de la ventana: sin servidor gráfico",
                      "no se pudo centrar la ventana: no"}));
    }
    {
        // Sin monitor propio ni principal: se supone uno de 1280 × 800.
        Escena e;
        // This must happen before the window is created, so that it is born without a monitor. 85
        // % of the assumed 1280x800 is 1088x680. The only warning expected is about the position;
        // the lack of a monitor is not logged.
        e.app.monitor_de_ventanas_nuevas.reset();
        e.app.lista_monitores.clear();
        auto* v = e.crear();
        prueba::CapturaRegistro cap;
        dimensionar_ventana_principal(e.app, *v);
        EXPECT_EQ(e.app.falsa("principal")->tamano_logico, (Tamano{1088, 680}));
        EXPECT_EQ(cap.avisos(),
                  (std::vector<std::string>{"no se pudo leer la posición de la ventana"}));
    }
    {
        // Tamaño guardado válido; un cerrojo roto cuenta como nada guardado.
        Escena e;
        ajustes::Ajustes a;
        a.ventana = std::array<double, 2>{1000, 700};
        // The test keeps its own pointer to the registered settings so that it can break their
        // lock later, between the two calls.
        auto estado = std::make_shared<ajustes::EstadoAjustes>(a);
        e.app.estado().registrar(estado);
        auto* v = e.crear();
        dimensionar_ventana_principal(e.app, *v);
        EXPECT_EQ(e.app.falsa("principal")->tamano_logico, (Tamano{1000, 700}));
        // With the lock broken the stored 1000x700 is still in memory but can't be read, so the
        // second call must go back to 85 % of the monitor, 1224x765, instead of failing.
        estado->ajustes.bloquear().romper();
        dimensionar_ventana_principal(e.app, *v);
        EXPECT_EQ(e.app.falsa("principal")->tamano_logico, (Tamano{1224, 765}));
    }
}

// Showing the window is queued work: the call itself touches nothing, and the effects appear only
// once the pending tasks run.
TEST(VentanaPrincipal, MostrarDesdeCualquierHilo) {
    Escena e;
    auto* v = e.app.falsa("principal");
    EXPECT_EQ(v, nullptr);
    {
        prueba::CapturaRegistro cap;
        // The window doesn't exist yet, which must end in a warning and not in a crash when the
        // task runs.
        mostrar_ventana_principal(e.app);
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(cap.avisos(), (std::vector<std::string>{"sin ventana que mostrar"}));
    }
    e.crear();
    v = e.app.falsa("principal");
    v->minimizada = true;
    v->es_visible = false;
    // Desde otro hilo solo se encola; el hilo principal lo hace.
    std::thread([&] { mostrar_ventana_principal(e.app); }).join();
    // The thread has already been joined, so the call has returned; a window that is still
    // minimized proves that the work was left for the main thread.
    EXPECT_TRUE(v->minimizada);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_FALSE(v->minimizada);
    EXPECT_TRUE(v->es_visible);
    EXPECT_TRUE(v->enfocada);
    // The order matters as well as the calls: restore from minimized, then show, then focus.
    EXPECT_EQ(e.entorno.filtrar({"desminimizar", "mostrar", "enfocar"}),
              (std::vector<std::string>{"desminimizar principal", "mostrar principal",
                                        "enfocar principal"}));

    e.entorno.fallos["mostrar"] = "oculta para siempre";
    prueba::CapturaRegistro cap;
    // Empties the journal so that the focus call from the successful round above isn't counted in
    // the check below.
    e.entorno.diario.clear();
    mostrar_ventana_principal(e.app);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.entorno.filtrar({"enfocar"}).size(), 0u) << "se para en el primer fallo";
    EXPECT_EQ(cap.avisos(), (std::vector<std::string>{
                                "no se pudo traer la ventana al frente: oculta para siempre"}));
}

// Two saves and one restore: the second save must combine the new maximized flag with the position
// already on file, or the window would lose its place once it stops being maximized.
TEST(EstadoVentanas, SeGuardaYSeRestaura) {
    prueba::CarpetaTemporal tmp;
    Escena e;
    e.app.config = tmp.ruta();
    auto* v = e.crear();
    auto* f = e.app.falsa("principal");
    f->posicion = {200, 150};
    guardar_estado_ventanas(e.app);
    // Maximizada: se guarda el estado, no la posición maximizada.
    f->posicion = {0, 0};
    // The file holds 200,150 from the first save. This second save sees 0,0 and maximized, and
    // must change only the flag.
    f->es_maximizada = true;
    guardar_estado_ventanas(e.app);

    // A second scene on the same folder stands for the next start of the program: it shares only
    // the file with the first one.
    Escena otra;
    otra.app.config = tmp.ruta();
    auto* w = otra.crear();
    restaurar_estado_ventana(otra.app, *w);
    auto* g = otra.app.falsa("principal");
    EXPECT_EQ(g->posicion, (plataforma::Punto{200, 150}));
    EXPECT_TRUE(g->es_maximizada);
    EXPECT_FALSE(g->es_pantalla_completa);
    (void)v;
}

TEST(EstadoVentanas, CadaClaveOpcionalYDeSuTipo) {
    struct Caso {
        std::string texto;
        std::optional<plataforma::Punto> posicion; // de "principal"
        bool maximizada;
    };
    // A position needs both coordinates, so x alone gives none, yet the rest of the entry still
    // counts. Fractions and negatives are valid, and unknown keys are skipped whatever they
    // contain.
    const Caso casos[] = {
        // El archivo que paraba cada arranque: sin las claves de estado.
        {R"({"principal":{"x":10,"y":20}})", plataforma::Punto{10, 20}, false},
        {R"({"principal":{"maximizada":true}})", std::nullopt, true},
        {R"({"principal":{"x":10,"maximizada":true}})", std::nullopt, true},
        {R"({"principal":{"x":1.5,"y":-2,"otra":[1,{"a":null}]},"otra":{}})",
         plataforma::Punto{1.5, -2}, false},
        {R"({})", std::nullopt, false},
    };
    for (const auto& c : casos) {
        auto r = leer_estado_ventanas(c.texto);
        ASSERT_TRUE(r) << c.texto << ": " << r.error();
        const auto it = r->find("principal");
        // A file without the "principal" entry is read correctly and is treated like an entry with
        // every value at its default.
        const auto e = it == r->end() ? EstadoVentana{} : it->second;
        EXPECT_EQ(e.posicion.has_value(), c.posicion.has_value()) << c.texto;
        if (e.posicion && c.posicion) {
            EXPECT_EQ(*e.posicion, *c.posicion) << c.texto;
        }
        EXPECT_EQ(e.maximizada, c.maximizada) << c.texto;
        EXPECT_FALSE(e.pantalla_completa) << c.texto;
    }
}

TEST(EstadoVentanas, UnArchivoDanadoDaElEstadoPorDefectoYUnAviso) {
    // One bad value discards the whole file: a wrong type in "secundaria" spoils a correct
    // "principal", and so does text after the closing brace. 1e999 is valid JSON grammar but
    // doesn't fit in a double.
    const std::string danados[] = {
        "",
        "no es json",
        "[]",
        "null",
        R"({"principal": 5})",
        R"({"principal": {"x": "a", "y": 1}})",
        R"({"principal": {"x": 1, "y": null}})",
        R"({"principal": {"x": 1, "y": 1e999}})",
        R"({"principal": {"x": 1, "y": 2, "maximizada": "sí"}})",
        R"({"principal": {"pantalla_completa": 1}})",
        R"({"principal": {"x": 1, "y": 2}, "secundaria": []})",
        R"({"principal": {"x": 1, "y": 2}} x)",
        // Hondo pero bajo el tope de tamaño: lo para el analizador.
        "{\"principal\": {\"x\": " + std::string(60000, '[') + "}}",
    };
    for (const auto& texto : danados) {
        prueba::CarpetaTemporal tmp;
        ASSERT_TRUE(escribir_archivo_atomico(tmp.ruta() / "ventanas.json", texto));
        Escena e;
        e.app.config = tmp.ruta();
        auto* v = e.crear();
        auto* f = e.app.falsa("principal");
        // A position that none of the texts contain: if a damaged file were applied even in part,
        // as with x = 1, y = 2, the check below would notice.
        f->posicion = {33, 44};
        prueba::CapturaRegistro cap;
        restaurar_estado_ventana(e.app, *v);
        // The message is cut to 60 characters because one of the cases is some 60000 brackets
        // long.
        EXPECT_EQ(f->posicion, (plataforma::Punto{33, 44})) << texto.substr(0, 60);
        EXPECT_FALSE(f->es_maximizada);
        ASSERT_EQ(cap.avisos().size(), 1u) << texto.substr(0, 60);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // check. What follows the prefix depends on the error and isn't fixed here.
        EXPECT_EQ(
            cap.avisos()[0].rfind("estado de las ventanas dañado, se usa el de por defecto: ", 0),
            0u)
            << cap.avisos()[0];
        // Al guardar se sustituye por uno bueno.
        guardar_estado_ventanas(e.app);
        auto releido = leer_estado_ventanas(*leer_archivo(tmp.ruta() / "ventanas.json"));
        ASSERT_TRUE(releido) << texto.substr(0, 60);
        EXPECT_EQ(releido->at("principal").posicion, (plataforma::Punto{33, 44}));
    }
}

// Una FIFO (open() esperaba para siempre antes de abrir la ventana), uno enorme o un enlace en
// el sitio de ventanas.json: como uno dañado, y al guardar queda un archivo bueno.
TEST(EstadoVentanas, LoQueNoEsUnArchivoNormalYPequenoEstaDanado) {
    // Each case pairs the exact reason expected in the warning with a function that puts the odd
    // entry in place.
    const std::pair<const char*, void (*)(const std::filesystem::path&)> casos[] = {
        {"no es un archivo normal",
         [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"ocupa más de 65536 bytes",
         [](const std::filesystem::path& p) {
             ASSERT_TRUE(escribir_archivo_atomico(p, R"({"principal":{"x":1,"y":2}})"));
             // Grows the file to 3 GiB while its start remains the valid JSON, so the refusal has
             // to come from the size and not from the content.
             std::filesystem::resize_file(p, 3ull << 30);
         }},
        {"es un enlace simbólico",
         [](const std::filesystem::path& p) {
             // The target is a normal, correct file: only the fact that it is reached through a
             // link can cause the refusal.
             ASSERT_TRUE(
                 escribir_archivo_atomico(p.string() + ".real", R"({"principal":{"x":1,"y":2}})"));
             std::filesystem::create_symlink(p.string() + ".real", p);
         }},
    };
    for (const auto& [motivo, preparar] : casos) {
        prueba::CarpetaTemporal tmp;
        const auto ruta = tmp.ruta() / "ventanas.json";
        // An ASSERT that fails inside these functions leaves only the function, not the test,
        // which carries on with the checks below.
        preparar(ruta);
        Escena e;
        e.app.config = tmp.ruta();
        auto* v = e.crear();
        auto* f = e.app.falsa("principal");
        f->posicion = {33, 44};
        prueba::CapturaRegistro cap;
        restaurar_estado_ventana(e.app, *v);
        EXPECT_EQ(f->posicion, (plataforma::Punto{33, 44})) << motivo;
        ASSERT_EQ(cap.avisos().size(), 1u) << motivo;
        EXPECT_EQ(cap.avisos()[0],
                  std::string("estado de las ventanas dañado, se usa el de por defecto: ") +
                      motivo);
        guardar_estado_ventanas(e.app);
        const auto releido = leer_archivo(ruta, tamano_maximo_estado_ventanas);
        // The limited read wraps its result twice, so both layers must hold a value before the
        // double dereference below.
        ASSERT_TRUE(releido && *releido) << motivo;
        EXPECT_EQ(leer_estado_ventanas(**releido)->at("principal").posicion,
                  (plataforma::Punto{33, 44}));
    }
}

} // namespace
} // namespace tinda::ventana
