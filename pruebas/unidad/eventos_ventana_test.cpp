/*
 * Checks how a window reacts to close requests and focus changes, using the in-memory application.
 * Each test builds the scene, which hooks the handlers to a fake window, then drives that window
 * and looks at the emitted events, the logged warnings or the saved settings. Failures are
 * injected through entorno.fallos, keyed by the name of the operation that should fail.
 */
#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/ventana/eventos_ventana.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::ventana {
namespace {

// Settings and window are set up before the handlers are registered on them. The flag is the
// transparency state the handlers take as already known to the page.
struct Escena : prueba::Escena {
    falsa::VentanaFalsa* v = nullptr;
    explicit Escena(bool transparencia_inicial = false) {
        con_ajustes();
        v = crear_ventana();
        v->tamano_logico = {1000, 700};
        registrar_eventos_ventana(app, *v, transparencia_inicial);
    }
};

TEST(EventosVentana, CerrarOcultaYGuardaElTamano) {
    Escena e;
    EXPECT_FALSE(e.v->pedir_cierre()) << "el cierre se impide";
    EXPECT_FALSE(e.v->es_visible);
    // Read back from disk, not from the registered settings, so this proves that closing wrote the
    // file. The values are the size set in the scene.
    EXPECT_EQ(*ajustes::cargar_ajustes(e.tmp.ruta() / "ajustes.json").ventana,
              (std::array<double, 2>{1000, 700}));

    // The first close hid the window, so it is shown again by hand; otherwise the check after the
    // failed hide would prove nothing.
    e.v->es_visible = true;
    e.entorno.fallos["ocultar"] = "sin gestor de ventanas";
    prueba::CapturaRegistro cap;
    EXPECT_FALSE(e.v->pedir_cierre());
    EXPECT_TRUE(e.v->es_visible);
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo ocultar la ventana: sin gestor de ventanas"}));
}

TEST(EventosVentana, EnfoqueYTransparencia) {
    Escena e;
    e.v->cambiar_enfoque(false);
    e.v->cambiar_enfoque(true);
    // Se activa "reducir transparencia" con la ventana detrás.
    e.v->cambiar_enfoque(false);
    // Changing the setting emits nothing by itself: it is compared when focus changes, so its
    // event follows the next focus one. Five focus changes and one transparency change give six
    // events.
    e.app.transparencia = true;
    e.v->cambiar_enfoque(true);
    e.v->cambiar_enfoque(true); // sin cambio: nada más que el enfoque
    EXPECT_EQ(e.eventos(), (std::vector<std::string>{
                               "tinda:enfoque {\"visible\":false}",
                               "tinda:enfoque {\"visible\":true}",
                               "tinda:enfoque {\"visible\":false}",
                               "tinda:enfoque {\"visible\":true}",
                               "tinda:transparencia {\"reducida\":true}",
                               "tinda:enfoque {\"visible\":true}",
                           }));
}

TEST(EventosVentana, ActivadaDesdeElArranqueNuncaSeAvisa) {
    Escena e(true);
    e.app.transparencia = true;
    e.v->cambiar_enfoque(true);
    e.v->cambiar_enfoque(true);
    for (const auto& ev : e.app.emitidos)
        EXPECT_NE(ev.evento, "tinda:transparencia");
}

TEST(EventosVentana, UnFalloAlEmitirNoSeReintenta) {
    Escena e;
    e.app.transparencia = true;
    e.entorno.fallos["emitir tinda:enfoque"] = "página caída";
    e.entorno.fallos["emitir tinda:transparencia"] = "página caída";
    prueba::CapturaRegistro cap;
    e.v->cambiar_enfoque(true);
    // With the faults gone the second focus gets through, so a retry of the transparency event
    // would show up in the list below.
    e.entorno.fallos.clear();
    e.v->cambiar_enfoque(true);
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo avisar el enfoque: página caída",
                                        "no se pudo avisar la transparencia: página caída"}));
    // El valor nuevo cuenta como avisado: la segunda vez no hay "tinda:transparencia".
    EXPECT_EQ(e.eventos(), (std::vector<std::string>{"tinda:enfoque {\"visible\":true}"}));
}

} // namespace
} // namespace tinda::ventana
