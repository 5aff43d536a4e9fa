#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cliente_guionado.hpp"
#include "escena.hpp"
#include "nucleo/plataforma/ejecutor.hpp"
#include "plataforma_falsa/cliente_sin_red.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

using falsa::AplicacionFalsa;
using plataforma::ReglaHilo;
using namespace std::chrono_literals;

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

// Lo que la interfaz reserva al hilo principal, llamado fuera de él, y lo que bloquea, llamado
// en él, queda anotado con su nombre; lo que vale en cualquier hilo, no.
TEST(Hilos, LoDelPrincipalFueraDeElSeAnota) {
    struct Caso {
        const char* que;
        std::function<void(AplicacionFalsa&)> llamada;
        std::optional<ReglaHilo> regla; // nada: cualquier hilo
    };
    const Caso casos[] = {
        {"ventana", [](AplicacionFalsa& a) { (void)a.ventana("principal"); },
         ReglaHilo::SoloPrincipal},
        {"mostrar", [](AplicacionFalsa& a) { (void)a.falsa("principal")->mostrar(); },
         ReglaHilo::SoloPrincipal},
        {"tiene_foco", [](AplicacionFalsa& a) { (void)a.falsa("principal")->tiene_foco(); },
         ReglaHilo::SoloPrincipal},
        {"salir", [](AplicacionFalsa& a) { a.salir(); }, ReglaHilo::SoloPrincipal},
        {"abrir_fuera", [](AplicacionFalsa& a) { (void)a.abrir_fuera("https://x.test/"); },
         ReglaHilo::SoloPrincipal},
        {"emitir",
         [](AplicacionFalsa& a) {
             (void)a.emitir("tinda:x", {{"a", 1}});
         },
         std::nullopt},
        {"publicar", [](AplicacionFalsa& a) { (void)a.avisos().publicar({}); }, std::nullopt},
        {"estado", [](AplicacionFalsa& a) { (void)a.estado().obtener<int>(); }, std::nullopt},
        {"carpeta_configuracion", [](AplicacionFalsa& a) { (void)a.carpeta_configuracion(); },
         std::nullopt},
        // Lo que bloquea: en el principal congelaría la interfaz.
        {"proxies_para", [](AplicacionFalsa& a) { (void)a.proxies_para("https://x.test/"); },
         ReglaHilo::SoloTrabajador},
        {"consultar_permiso", [](AplicacionFalsa& a) { (void)a.avisos().consultar_permiso(1ms); },
         ReglaHilo::SoloTrabajador},
        {"pedir_permiso", [](AplicacionFalsa& a) { (void)a.avisos().pedir_permiso(1ms); },
         ReglaHilo::SoloTrabajador},
        // El cliente HTTP, tal como lo deja registrado la plataforma en memoria.
        {"obtener",
         [](AplicacionFalsa& a) {
             falsa::registrar_fabrica_sin_red(a);
             auto cliente = (*a.estado().obtener<plataforma::FabricaClienteHttp>())({});
             ASSERT_TRUE(cliente);
             prueba::ReceptorNulo receptor;
             (void)(*cliente)->obtener("https://x.test/", receptor);
         },
         ReglaHilo::SoloTrabajador},
    };
    for (const auto& c : casos)
        for (Desde desde :
             {Desde::Principal, Desde::TareaPrincipal, Desde::TareaTrabajador, Desde::OtroHilo}) {
            prueba::Escena e;
            e.crear_ventana();
            const bool fuera = desde == Desde::TareaTrabajador || desde == Desde::OtroHilo;
            const bool rota = (c.regla == ReglaHilo::SoloPrincipal && fuera) ||
                              (c.regla == ReglaHilo::SoloTrabajador && !fuera);
            EXPECT_EQ(
                llamar_desde(e, desde, c.llamada),
                rota ? std::vector<std::string>{plataforma::texto_hilo_equivocado(*c.regla, c.que)}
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
    EXPECT_DEATH(
        {
            falsa::EjecutorManual manual;
            plataforma::comprobar_trabajador(manual, "proxies_para");
        },
        "bloquea el hilo principal: proxies_para");
}

} // namespace
} // namespace tinda
