// Los plazos de una transferencia de la lista, con el reloj falso: la cabecera ha de llegar en
// 30 s y después no puede pasar un minuto sin un byte; lo lento que avanza no tiene plazo.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena_descargas.hpp"
#include "nucleo/descargas/gestor.hpp"

namespace tinda::descargas {
namespace {

using namespace std::chrono_literals;

// Un servidor que va a su ritmo: antes de cada paso el reloj avanza lo que diga el paso, como
// pasaría mientras el cliente espera a la red y consulta parar() de vez en cuando.
struct Paso {
    std::chrono::milliseconds espera;
    enum Que { consulta, cabecera, byte } que;
};

class ClienteConReloj : public plataforma::ClienteHttp {
public:
    ClienteConReloj(falsa::RelojFalso& reloj, std::vector<Paso> pasos)
        : reloj_(reloj), pasos_(std::move(pasos)) {}
    plataforma::ResultadoHttp obtener(const std::string&, plataforma::ReceptorHttp& r) override {
        for (const auto& p : pasos_) {
            reloj_.avanzar(p.espera);
            ++corridos;
            const bool sigue = p.que == Paso::consulta   ? !r.parar()
                               : p.que == Paso::cabecera ? r.cabecera(200, std::nullopt)
                                                         : r.datos("x", 1);
            if (!sigue)
                return {plataforma::FinHttp::Parada, ""};
        }
        return {plataforma::FinHttp::Terminada, ""};
    }
    std::size_t corridos = 0;

private:
    falsa::RelojFalso& reloj_;
    std::vector<Paso> pasos_;
};

// n consultas, una cada `cada`.
std::vector<Paso> consultas(int n, std::chrono::milliseconds cada) {
    return std::vector<Paso>(static_cast<std::size_t>(n), Paso{cada, Paso::consulta});
}

std::vector<Paso> operator+(std::vector<Paso> a, const std::vector<Paso>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DescargasPlazos, LaCabeceraYElSilencioTienenPlazoYLoLentoNo) {
    const std::vector<Paso> cabecera = {{0ms, Paso::cabecera}};
    const std::vector<Paso> byte = {{0ms, Paso::byte}};
    // Un byte cada 59 s durante veinte minutos, con consultas entre medias.
    std::vector<Paso> goteo = cabecera;
    for (int i = 0; i < 20; ++i)
        goteo = goteo + consultas(59, 1s) + byte;
    struct Caso {
        const char* que;
        std::vector<Paso> pasos;
        std::size_t corridos; // hasta el paso que la para, o todos
        EstadoDescarga estado;
        std::optional<MotivoFallo> motivo;
        const char* aviso; // el final de la línea del registro, o nada
    };
    const Caso casos[] = {
        {"sin cabecera", consultas(600, 100ms), 300, EstadoDescarga::fallida,
         MotivoFallo::sin_conexion, ": sin respuesta en 30 s"},
        {"cabecera a los 29,9 s", consultas(299, 100ms) + cabecera + byte, 301,
         EstadoDescarga::completada, std::nullopt, nullptr},
        {"calla tras un byte", cabecera + consultas(10, 1s) + byte + consultas(200, 1s), 72,
         EstadoDescarga::fallida, MotivoFallo::sin_conexion, ": sin datos en 60 s"},
        {"calla tras la cabecera", cabecera + consultas(120, 500ms), 121, EstadoDescarga::fallida,
         MotivoFallo::sin_conexion, ": sin datos en 60 s"},
        {"gotea veinte minutos", goteo, goteo.size(), EstadoDescarga::completada, std::nullopt,
         nullptr},
    };
    for (const auto& c : casos) {
        prueba::EscenaDescargas e;
        auto cliente = std::make_shared<ClienteConReloj>(e.app.reloj_, c.pasos);
        e.g = std::make_shared<GestorDescargas>(e.app, cliente);
        prueba::CapturaRegistro cap;
        const auto id =
            e.g->agregar(e.app, "https://x/a.bin", "a.bin", "a", std::nullopt, std::nullopt);
        ASSERT_TRUE(id.has_value());
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(cliente->corridos, c.corridos) << c.que;
        const auto vistas = e.g->vistas();
        ASSERT_EQ(vistas.size(), 1u);
        EXPECT_EQ(vistas[0].estado, c.estado) << c.que;
        EXPECT_EQ(vistas[0].motivo, c.motivo) << c.que;
        if (c.aviso != nullptr) {
            ASSERT_EQ(cap.avisos().size(), 1u) << c.que;
            EXPECT_EQ(cap.avisos()[0], "descarga " + *id + c.aviso) << c.que;
        } else {
            EXPECT_TRUE(cap.avisos().empty()) << c.que;
        }
    }
}

} // namespace
} // namespace tinda::descargas
