#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "escena.hpp"
#include "nucleo/plataforma/ejecutor.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

using falsa::AplicacionFalsa;

// Desde dónde se llama: el hilo de la prueba, una tarea del principal, una de trabajador o
// un std::thread aparte.
enum class Desde { Principal, TareaPrincipal, TareaTrabajador, OtroHilo };

std::vector<std::string> llamar_desde(prueba::Escena& e, Desde desde,
                                      const std::function<void(AplicacionFalsa&)>& llamada) {
    auto& ej = e.app.ejecutor_;
    switch (desde) {
    case Desde::Principal:
        llamada(e.app);
        break;
    case Desde::TareaPrincipal:
        ej.en_principal([&] { llamada(e.app); });
        ej.ejecutar_pendientes();
        break;
    case Desde::TareaTrabajador:
        ej.en_trabajador([&] { llamada(e.app); });
        ej.ejecutar_pendientes();
        break;
    case Desde::OtroHilo:
        std::thread([&] { llamada(e.app); }).join();
        break;
    }
    return ej.tomar_violaciones();
}

// Lo que la interfaz reserva al hilo principal, llamado fuera de él, queda anotado con su
// nombre; lo que vale en cualquier hilo, y todo desde el principal, no.
TEST(Hilos, LoDelPrincipalFueraDeElSeAnota) {
    struct Caso {
        const char* que;
        std::function<void(AplicacionFalsa&)> llamada;
        bool solo_principal;
    };
    const Caso casos[] = {
        {"ventana", [](AplicacionFalsa& a) { (void)a.ventana("principal"); }, true},
        {"mostrar", [](AplicacionFalsa& a) { (void)a.falsa("principal")->mostrar(); }, true},
        {"tiene_foco", [](AplicacionFalsa& a) { (void)a.falsa("principal")->tiene_foco(); }, true},
        {"salir", [](AplicacionFalsa& a) { a.salir(); }, true},
        {"abrir_fuera", [](AplicacionFalsa& a) { (void)a.abrir_fuera("https://x.test/"); }, true},
        {"emitir",
         [](AplicacionFalsa& a) {
             (void)a.emitir("tinda:x", {{"a", 1}});
         },
         false},
        {"publicar", [](AplicacionFalsa& a) { (void)a.avisos().publicar({}); }, false},
        {"estado", [](AplicacionFalsa& a) { (void)a.estado().obtener<int>(); }, false},
        {"carpeta_configuracion", [](AplicacionFalsa& a) { (void)a.carpeta_configuracion(); },
         false},
    };
    for (const auto& c : casos)
        for (Desde desde :
             {Desde::Principal, Desde::TareaPrincipal, Desde::TareaTrabajador, Desde::OtroHilo}) {
            prueba::Escena e;
            e.crear_ventana();
            const bool fuera = desde == Desde::TareaTrabajador || desde == Desde::OtroHilo;
            EXPECT_EQ(llamar_desde(e, desde, c.llamada), c.solo_principal && fuera
                                                             ? std::vector<std::string>{c.que}
                                                             : std::vector<std::string>{})
                << c.que << " desde " << static_cast<int>(desde);
        }
}

// Sin nadie que la recoja, una regla rota termina el proceso con su nombre: el ejecutor por
// defecto en el acto, el de las pruebas al destruirse.
TEST(HilosDeathTest, SinRecogerLaReglaRotaAborta) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Ajeno : plataforma::Ejecutor {
        void en_principal(std::function<void()>) override {}
        bool en_hilo_principal() const override { return false; }
        void en_trabajador(std::function<void()>) override {}
        void en_transferencia(std::function<void()>) override {}
    };
    EXPECT_DEATH(
        {
            Ajeno ajeno;
            plataforma::comprobar_principal(ajeno, "mostrar");
        },
        "fuera del hilo principal: mostrar");
    EXPECT_DEATH(
        {
            falsa::EjecutorManual manual;
            std::thread([&] { plataforma::comprobar_principal(manual, "salir"); }).join();
        },
        "fuera del hilo principal: salir");
}

} // namespace
} // namespace tinda
