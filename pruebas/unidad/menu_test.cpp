/*
 * Checks the application menu from its description to the effect of choosing an item. The first
 * tests flatten describir_menu into text lines and compare structure, texts and shortcuts between
 * languages. The others build a scene with a fake application and window, send identifiers to
 * al_elegir_menu, and look at the call diary, the emitted events, the log and ajustes.json.
 * Identifiers starting with "tinda:" end as an event for the page, and those starting with "app:"
 * act on the window itself. The last tests install the menu through construir_menu, including
 * rejected shortcuts and a failed installation.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/menu/menu.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::menu {
namespace {

using plataforma::Accion;
using plataforma::BarraMenu;
using plataforma::ElementoBarra;
using plataforma::Predefinido;
using plataforma::Rol;
using plataforma::Submenu;

// The languages walked by the comparison below; one missing from this list would go unchecked
// there.
constexpr Idioma todos[] = {Idioma::es, Idioma::en, Idioma::pt, Idioma::fr, Idioma::de};

// Un elemento en una línea: "id | texto | atajo", "[rol] texto[ | atajos]" o "—".
std::string linea(const ElementoBarra& e) {
    // Tries the alternatives of the variant in turn; whatever is neither Accion nor Predefinido is
    // drawn as a separator.
    if (const auto* a = std::get_if<Accion>(&e))
        return a->id + " | " + a->texto + " | " + a->acelerador;
    if (const auto* p = std::get_if<Predefinido>(&e)) {
        std::string r = "[" + std::to_string(static_cast<int>(p->rol)) + "] " + p->texto;
        // The first shortcut follows " | " and the rest a single space, so an item with two ends
        // in "| CmdOrCtrl+Shift+Z Ctrl+Y", and one with none ends at its text.
        for (std::size_t i = 0; i < p->atajos.size(); ++i)
            r += (i == 0 ? " | " : " ") + p->atajos[i];
        return r;
    }
    return "—";
}

std::vector<std::string> lineas(const Submenu& s) {
    std::vector<std::string> r;
    for (const auto& e : s.elementos)
        r.push_back(linea(e));
    return r;
}

// Builds the expected form of a predefined item with the same cast that linea uses, so the
// comparisons do not depend on the numeric values of Rol.
std::string rol(Rol r, const std::string& texto) {
    return "[" + std::to_string(static_cast<int>(r)) + "] " + texto;
}

TEST(Menu, DescripcionEnEspanol) {
    const auto barra = describir_menu(Idioma::es);
    std::vector<std::string> titulos;
    for (const auto& s : barra)
        titulos.push_back(s.titulo);
    EXPECT_EQ(titulos, (std::vector<std::string>{"Tinda", "Archivo", "Edición", "Ver", "Ir",
                                                 "Ventana", "Ayuda"}));
    // Fatal on purpose: the checks below index barra up to 6 and would read out of bounds with
    // fewer submenus.
    ASSERT_EQ(barra.size(), 7u);

    EXPECT_EQ(lineas(barra[0]),
              (std::vector<std::string>{
                  rol(Rol::AcercaDe, "Acerca de Tinda"), "—",
                  "tinda:configuracion | Configuración… | CmdOrCtrl+Comma",
                  "app:olvidar-permisos | Olvidar permisos de micrófono y cámara | ", "—",
                  rol(Rol::Ocultar, "Ocultar Tinda"), rol(Rol::OcultarOtros, "Ocultar otros"),
                  rol(Rol::MostrarTodo, "Mostrar todo"), "—", rol(Rol::Salir, "Salir de Tinda")}));
    EXPECT_EQ(lineas(barra[1]),
              (std::vector<std::string>{"tinda:nuevo-mensaje | Nuevo mensaje | CmdOrCtrl+N", "—",
                                        rol(Rol::CerrarVentana, "Cerrar ventana")}));
    // rol only appends the text it is given, so the shortcuts of undo and redo are written inside
    // that text in the format linea produces.
    EXPECT_EQ(lineas(barra[2]),
              (std::vector<std::string>{
                  // Los atajos de deshacer y rehacer del sistema, que el menú enseña.
                  rol(Rol::Deshacer, "Deshacer | CmdOrCtrl+Z"),
                  rol(Rol::Rehacer, "Rehacer | CmdOrCtrl+Shift+Z Ctrl+Y"), "—",
                  rol(Rol::Cortar, "Cortar"), rol(Rol::Copiar, "Copiar"), rol(Rol::Pegar, "Pegar"),
                  rol(Rol::SeleccionarTodo, "Seleccionar todo"), "—",
                  "tinda:buscar | Buscar | CmdOrCtrl+K"}));
    EXPECT_EQ(lineas(barra[3]),
              (std::vector<std::string>{"app:recargar | Recargar | CmdOrCtrl+R", "—",
                                        "app:acercar | Acercar | CmdOrCtrl+Equal",
                                        "app:alejar | Alejar | CmdOrCtrl+Minus",
                                        "app:tamano-real | Tamaño real | CmdOrCtrl+Digit0", "—",
                                        rol(Rol::PantallaCompleta, "Pantalla completa")}));
    std::vector<std::string> ir = {
        "tinda:atras | Atrás | CmdOrCtrl+BracketLeft",
        "tinda:adelante | Adelante | CmdOrCtrl+BracketRight",
        "—",
        "tinda:conversacion-anterior | Conversación anterior | Alt+ArrowUp",
        "tinda:conversacion-siguiente | Conversación siguiente | Alt+ArrowDown",
        "tinda:no-leida-siguiente | Siguiente conversación sin leer | Alt+Shift+ArrowDown",
        "—"};
    // Seven entries come before these, so organization n sits at index 6 + n; the language test
    // below relies on those positions.
    for (int n = 1; n <= 9; ++n)
        ir.push_back("tinda:organizacion-" + std::to_string(n) + " | Organización " +
                     std::to_string(n) + " | CmdOrCtrl+" + std::to_string(n));
    EXPECT_EQ(lineas(barra[4]), ir);
    EXPECT_EQ(lineas(barra[5]),
              (std::vector<std::string>{rol(Rol::Minimizar, "Minimizar"), rol(Rol::Zoom, "Zoom"),
                                        "—", rol(Rol::TraerAlFrente, "Traer todo al frente")}));
    EXPECT_EQ(lineas(barra[6]),
              (std::vector<std::string>{"tinda:atajos | Atajos de teclado | CmdOrCtrl+Slash"}));
}

TEST(Menu, DescripcionEnOtrosIdiomas) {
    // Solo cambian los textos: identificadores, atajos y orden son los mismos en todos.
    auto sin_textos = [](const BarraMenu& barra) {
        // Keeps the identifier and shortcut of actions, the role and shortcuts of predefined
        // items, and a mark for each separator. Submenu titles and item texts are left out, as
        // they are what a translation may change.
        std::vector<std::string> r;
        for (const auto& s : barra)
            for (const auto& e : s.elementos)
                if (const auto* a = std::get_if<Accion>(&e))
                    r.push_back(a->id + " " + a->acelerador);
                else if (const auto* p = std::get_if<Predefinido>(&e))
                    r.push_back(std::to_string(static_cast<int>(p->rol)) + " " +
                                testing::PrintToString(p->atajos));
                else
                    r.push_back("—");
        return r;
    };
    const auto referencia = sin_textos(describir_menu(Idioma::es));
    for (Idioma i : todos) {
        const auto barra = describir_menu(i);
        EXPECT_EQ(sin_textos(barra), referencia);
        EXPECT_EQ(barra.at(0).titulo, "Tinda") << static_cast<int>(i);
    }

    const auto de = describir_menu(Idioma::de);
    EXPECT_EQ(de[1].titulo, "Ablage");
    // Positions are those of the Spanish description above: 2 is the settings item and 9 is quit.
    // Indexing by position is valid because the loop above compares the order in each language.
    EXPECT_EQ(linea(de[0].elementos[2]),
              "tinda:configuracion | Einstellungen \u2026 | CmdOrCtrl+Comma");
    EXPECT_EQ(linea(de[0].elementos[0]), rol(Rol::AcercaDe, "Über Tinda"));
    EXPECT_EQ(linea(de[0].elementos[3]),
              "app:olvidar-permisos | Mikrofon- und Kameraberechtigungen vergessen | ");
    EXPECT_EQ(linea(de[0].elementos[9]), rol(Rol::Salir, "Tinda beenden"));
    // Index 9 is 6 + 3, so organization 3; in the same way 15 below is organization 9 and 7 is
    // organization 1.
    EXPECT_EQ(linea(de[4].elementos[9]), "tinda:organizacion-3 | Organisation 3 | CmdOrCtrl+3");

    const auto fr = describir_menu(Idioma::fr);
    EXPECT_EQ(fr[3].titulo, "Présentation");
    EXPECT_EQ(linea(fr[5].elementos[0]), rol(Rol::Minimizar, "Réduire"));
    EXPECT_EQ(linea(fr[5].elementos[1]), rol(Rol::Zoom, "Réduire/agrandir"));
    EXPECT_EQ(linea(fr[4].elementos[15]), "tinda:organizacion-9 | Organisation 9 | CmdOrCtrl+9");
    EXPECT_EQ(linea(describir_menu(Idioma::en)[4].elementos[7]),
              "tinda:organizacion-1 | Organization 1 | CmdOrCtrl+1");
}

TEST(Menu, PasoDeZoom) {
    struct Caso {
        double actual;
        double arriba;
        double abajo;
    };
    // The current factor is first taken to the nearest level and then moved one step. For 1.3 the
    // nearest is 1.25, so up gives 1.5 and down 1.1. For 1.625, halfway between 1.5 and 1.75, it
    // counts as 1.5 and gives 1.75 and 1.25. Beyond the ends, 3.0 counts as 2.0 and 0.1 as 0.5,
    // and a step outwards stays there.
    const Caso casos[] = {
        {1.0, 1.1, 0.9},
        {2.0, 2.0, 1.75},
        {0.5, 0.67, 0.5},
        {1.3, 1.5, 1.1},
        {0.7, 0.75, 0.5},
        {3.0, 2.0, 1.75},
        {0.1, 0.67, 0.5},
        {0.67, 0.75, 0.5},
        // A igual distancia de dos niveles cuenta el menor.
        {1.625, 1.75, 1.25},
        {1.875, 2.0, 1.5},
    };
    for (const auto& c : casos) {
        // The first argument is the direction, 1 up and -1 down. The doubles are compared exactly,
        // so the result has to be the level itself and not a product that comes close to it.
        EXPECT_EQ(paso_de_zoom(1, c.actual), c.arriba) << c.actual;
        EXPECT_EQ(paso_de_zoom(-1, c.actual), c.abajo) << c.actual;
    }
}

// Scene for the menu tests: the settings state is set up before the constructor body creates the
// window, because member initializers run first. With con_principal false there is no main window
// and v stays null, so such tests must not use it.
struct Escena : prueba::Escena {
    std::shared_ptr<ajustes::EstadoAjustes> estado = con_ajustes();
    falsa::VentanaFalsa* v = nullptr;

    explicit Escena(bool con_principal = true) {
        if (con_principal)
            v = crear_ventana();
        // Drops what the setup wrote in the diary, so each test compares only the calls caused by
        // its own menu choices.
        entorno.diario.clear();
    }
    // Reads the factor back from disk, not from memory. Having no file gives nullopt, which tells
    // "nothing was saved" apart from a saved 1.0.
    std::optional<double> zoom_guardado() const {
        if (!std::filesystem::exists(tmp.ruta() / "ajustes.json"))
            return std::nullopt;
        return ajustes::cargar_ajustes(tmp.ruta() / "ajustes.json").zoom;
    }
};

TEST(Menu, LoDeLaPaginaTraeLaVentanaYLaAvisa) {
    Escena e;
    // Minimized and hidden at once, so that both restoring and showing have to appear in the
    // diary.
    e.v->minimizada = true;
    e.v->es_visible = false;
    al_elegir_menu(e.app, "tinda:organizacion-3");
    // The order matters: the window is restored, shown and focused before the page gets the event.
    EXPECT_EQ(e.entorno.diario,
              (std::vector<std::string>{"desminimizar principal", "mostrar principal",
                                        "enfocar principal", "emitir tinda:menu"}));
    ASSERT_EQ(e.app.emitidos.size(), 1u);
    EXPECT_EQ(e.app.emitidos[0].evento, "tinda:menu");
    // The page receives the action without its "tinda:" prefix.
    EXPECT_EQ(e.app.emitidos[0].carga, (nlohmann::json{{"accion", "organizacion-3"}}));
    EXPECT_EQ(e.app.emitidos[0].etiqueta, "principal");
    EXPECT_TRUE(e.v->enfocada);

    prueba::CapturaRegistro cap;
    // The key is the operation as the diary names it and the value is the error it returns, which
    // must reach the warning unchanged.
    e.entorno.fallos["emitir tinda:menu"] = "vista cerrada";
    al_elegir_menu(e.app, "tinda:buscar");
    ASSERT_EQ(cap.lineas().size(), 1u);
    EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::menu");
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo mandar «buscar» a la web: vista cerrada"}));
}

// La acción del menú se activa también desde el bus de sesión, con el texto que sea: a la
// página solo llegan las que el menú describe, y el registro no deja partir la línea.
TEST(Menu, SoloLasAccionesDelMenuLleganALaPagina) {
    Escena e;
    prueba::CapturaRegistro cap;
    // Near misses of valid identifiers: an empty action, one that is not in the menu, a line break
    // with a forged log entry, numbers outside 1 to 9, a capital letter and a trailing space. The
    // match therefore has to be exact, not by prefix or pattern.
    for (const char* id :
         {"tinda:", "tinda:abrir-todo", "tinda:buscar\n[x] [info] falsa", "tinda:organizacion-10",
          "tinda:organizacion-0", "tinda:Buscar", "tinda:buscar "})
        al_elegir_menu(e.app, id);
    EXPECT_TRUE(e.app.emitidos.empty());
    EXPECT_EQ(e.entorno.diario, std::vector<std::string>{}) << "ni se trae la ventana";
    // One warning per identifier. Index 2 is the one with the line break, which must come out as a
    // backslash and an n so that the entry stays on one line.
    ASSERT_EQ(cap.avisos().size(), 7u);
    EXPECT_EQ(cap.avisos()[2], "acción de menú desconocida: tinda:buscar\\n[x] [info] falsa");

    // Goes the other way: page actions the menu offers must be accepted, or a visible item would
    // do nothing. Any language serves, as the identifiers do not change between them.
    for (const auto& submenu : describir_menu(Idioma::fr))
        for (const auto& elemento : submenu.elementos)
            if (const auto* a = std::get_if<Accion>(&elemento); a && a->id.starts_with("tinda:")) {
                EXPECT_TRUE(es_accion_de_pagina(a->id)) << a->id;
            }
    // A valid action still gets through after the rejected ones, and it is the first event emitted
    // in this scene.
    al_elegir_menu(e.app, "tinda:nuevo-mensaje");
    ASSERT_EQ(e.app.emitidos.size(), 1u);
    EXPECT_EQ(e.app.emitidos[0].carga, (nlohmann::json{{"accion", "nuevo-mensaje"}}));
}

TEST(Menu, LoDeLaPaginaSinVentana) {
    Escena e(false);
    prueba::CapturaRegistro cap;
    al_elegir_menu(e.app, "tinda:atajos");
    // Se intenta igual; la emisión a una ventana que no existe falla.
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"sin ventana que mostrar",
                                        "no se pudo mandar «atajos» a la web: sin_ventana"}));
}

TEST(Menu, IdentificadoresAjenos) {
    // La bandeja, sin prefijo, y lo de "app:" sin ventana principal: nada de nada.
    for (bool con_principal : {true, false}) {
        Escena e(con_principal);
        prueba::CapturaRegistro cap;
        // None of these starts with "tinda:" or "app:" exactly: "tinda" lacks the colon and "App:"
        // has a capital. They are ignored without even a warning, unlike an unknown name after a
        // valid prefix.
        for (const char* id : {"abrir", "salir", "tinda", "App:recargar", ""})
            al_elegir_menu(e.app, id);
        // Without a main window even the unknown app:imprimir is silent, while with one it gives a
        // warning, as checked below. The window is thus looked for before the name is judged.
        if (!con_principal)
            for (const char* id : {"app:recargar", "app:acercar", "app:imprimir"})
                al_elegir_menu(e.app, id);
        EXPECT_EQ(e.entorno.diario, std::vector<std::string>{});
        EXPECT_TRUE(cap.lineas().empty());
        EXPECT_FALSE(e.zoom_guardado());
    }

    Escena e;
    prueba::CapturaRegistro cap;
    // The warning carries what follows "app:", which may be empty. The last identifier has an
    // underscore where the real tamano-real has a hyphen.
    al_elegir_menu(e.app, "app:imprimir");
    al_elegir_menu(e.app, "app:");
    al_elegir_menu(e.app, "app:tamano_real");
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{
                  "elemento de menú desconocido: imprimir",
                  "elemento de menú desconocido: ", "elemento de menú desconocido: tamano_real"}));
}

TEST(Menu, Recargar) {
    Escena e;
    al_elegir_menu(e.app, "app:recargar");
    EXPECT_EQ(e.v->recargas, 1);
    prueba::CapturaRegistro cap;
    // Set after a first reload that worked, so the same scene covers both success and failure.
    e.entorno.fallos["recargar"] = "la vista no responde";
    al_elegir_menu(e.app, "app:recargar");
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo recargar: la vista no responde"}));
}

TEST(Menu, ZoomEnLaVistaYEnLosAjustes) {
    Escena e;
    // Cada paso: la vista y el archivo con el mismo factor; en los extremos se queda y se
    // escribe igual.
    const std::vector<std::pair<std::string, double>> pasos = {
        {"acercar", 1.1}, {"acercar", 1.25}, {"tamano-real", 1.0}, {"tamano-real", 1.0},
        {"alejar", 0.9},  {"alejar", 0.8},   {"alejar", 0.75},     {"alejar", 0.67},
        {"alejar", 0.5},  {"alejar", 0.5},
    };
    for (const auto& [accion, esperado] : pasos) {
        // Deleted before each step, so the value read afterwards was written by this step. Without
        // this, the repeated 1.0 and 0.5 would pass even if nothing were saved.
        std::filesystem::remove(e.tmp.ruta() / "ajustes.json");
        al_elegir_menu(e.app, "app:" + accion);
        // The view, the file and the settings in memory must agree after each step.
        EXPECT_EQ(e.v->zoom, esperado) << accion;
        EXPECT_EQ(e.zoom_guardado(), esperado) << accion;
        EXPECT_EQ(e.estado->ajustes.copia()->zoom, esperado) << accion;
    }

    // Un factor fuera de la escalera (de un archivo antiguo) se acerca al nivel más próximo,
    // y se guarda el registro entero, no solo el zoom.
    e.estado->ajustes.bloquear()->zoom = 3.0;
    // The guard returned by bloquear() is a temporary that ends with its statement, so none is
    // held when al_elegir_menu works with the same settings.
    e.estado->ajustes.bloquear()->intensidad = 33;
    al_elegir_menu(e.app, "app:acercar");
    // 3.0 counts as 2.0, already the top level, so zooming in lands on 2.0; the next step down
    // gives 1.75.
    EXPECT_EQ(e.v->zoom, 2.0);
    EXPECT_EQ(ajustes::cargar_ajustes(e.tmp.ruta() / "ajustes.json").intensidad, 33);
    al_elegir_menu(e.app, "app:alejar");
    EXPECT_EQ(e.zoom_guardado(), 1.75);
    EXPECT_EQ(e.entorno.filtrar({"poner_zoom"}).back(), "poner_zoom principal 1.75");
}

TEST(Menu, ZoomConFallos) {
    {
        // La vista no acepta el zoom: aviso, y el factor se guarda igual.
        Escena e;
        // Only the call to the view fails here, which separates applying the factor from saving
        // it.
        e.entorno.fallos["poner_zoom"] = "vista cerrada";
        prueba::CapturaRegistro cap;
        al_elegir_menu(e.app, "app:acercar");
        EXPECT_EQ(cap.avisos(),
                  (std::vector<std::string>{"no se pudo aplicar el zoom: vista cerrada"}));
        EXPECT_EQ(e.zoom_guardado(), 1.1);
    }
    {
        // Sin carpeta de ajustes: aviso, y el zoom queda aplicado y en memoria.
        Escena e;
        // Takes the settings folder away once the scene is built, so only the saving can fail.
        e.app.config.reset();
        prueba::CapturaRegistro cap;
        al_elegir_menu(e.app, "app:alejar");
        EXPECT_EQ(cap.avisos(),
                  (std::vector<std::string>{"no se pudo guardar el zoom: sin_carpeta_de_ajustes"}));
        EXPECT_EQ(e.v->zoom, 0.9);
        EXPECT_EQ(e.estado->ajustes.copia()->zoom, 0.9);
        // Exactly one log line, so the failed save is reported once and the applied zoom adds
        // nothing.
        ASSERT_EQ(cap.lineas().size(), 1u);
        EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::menu");
    }
}

TEST(Menu, ZoomConCerrojoRotoEsFatal) {
    Escena e;
    // Leaves the lock of the settings in its broken state, which the next use must treat as fatal.
    e.estado->ajustes.bloquear().romper();
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. It asks
    // for exit code 1 and for the message on standard error.
    EXPECT_EXIT(al_elegir_menu(e.app, "app:tamano-real"), testing::ExitedWithCode(1),
                "ajustes envenenados");
}

TEST(Menu, ConstruirInstalaLaDescripcionYElManejador) {
    Escena e;
    ASSERT_TRUE(construir_menu(e.app, Idioma::fr));
    // Installing the menu is the only platform call; no window is shown or focused.
    EXPECT_EQ(e.entorno.diario, (std::vector<std::string>{"instalar_menu"}));
    ASSERT_TRUE(e.app.menu_instalado);
    EXPECT_EQ(*e.app.menu_instalado, describir_menu(Idioma::fr));
    // Goes through the handler that construir_menu left in the application, not through
    // al_elegir_menu directly. One identifier of each prefix shows that both kinds are routed.
    e.app.elegir_menu("tinda:nuevo-mensaje");
    e.app.elegir_menu("app:acercar");
    ASSERT_EQ(e.app.emitidos.size(), 1u);
    EXPECT_EQ(e.app.emitidos[0].carga, (nlohmann::json{{"accion", "nuevo-mensaje"}}));
    EXPECT_EQ(e.v->zoom, 1.1);
}

TEST(Menu, AtajoRechazadoQuedaSinAtajo) {
    Escena e;
    // Maps a shortcut to the reason the fake platform gives for refusing it. The two are in
    // different submenus, so one rejection must not stop the rest from being processed.
    e.app.aceleradores_rechazados["CmdOrCtrl+Comma"] = "tecla desconocida";
    e.app.aceleradores_rechazados["Alt+Shift+ArrowDown"] = "sin <Shift>";
    prueba::CapturaRegistro cap;
    ASSERT_TRUE(construir_menu(e.app, Idioma::es));
    // Warnings follow the order of the menu, settings in submenu 0 before the unread conversation
    // in submenu 4, and construir_menu still succeeds.
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{
                  "acelerador \"CmdOrCtrl+Comma\" rechazado para tinda:configuracion: tecla "
                  "desconocida",
                  "acelerador \"Alt+Shift+ArrowDown\" rechazado para tinda:no-leida-siguiente: "
                  "sin <Shift>"}));
    EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::menu");

    // Los dos elementos siguen, sin atajo; el resto, tal cual.
    auto esperado = describir_menu(Idioma::es);
    // Only the shortcut is cleared, at the positions of tinda:configuracion and
    // tinda:no-leida-siguiente. Comparing the whole bar then proves that nothing else changed.
    std::get<Accion>(esperado[0].elementos[2]).acelerador.clear();
    std::get<Accion>(esperado[4].elementos[5]).acelerador.clear();
    EXPECT_EQ(*e.app.menu_instalado, esperado);
}

TEST(Menu, ConstruirFalla) {
    Escena e;
    e.entorno.fallos["instalar_menu"] = "sin aplicación";
    // The platform error must come back as the error of construir_menu, and no menu may be left
    // recorded as installed.
    auto r = construir_menu(e.app, Idioma::es);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin aplicación");
    EXPECT_FALSE(e.app.menu_instalado);
}

} // namespace
} // namespace tinda::menu
