// Transferencias de verdad (libcurl) contra un servidor Python en 127.0.0.1 que arranca cada
// prueba y que termina solo. Los trabajadores son hilos de verdad.

#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "carpeta_temporal.hpp"
#include "servidor_prueba.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::descargas {
namespace {

using namespace std::chrono_literals;

class Servidor : public prueba::ServidorPython {
public:
    Servidor() : ServidorPython(TINDA_PYTHON, {TINDA_SERVIDOR_DESCARGAS}) {}
};

// Trabajadores en hilos propios; el "hilo principal" es un cerrojo que serializa.
class EjecutorHilos : public plataforma::Ejecutor {
public:
    ~EjecutorHilos() override { esperar(); }
    void en_principal(std::function<void()> fn) override {
        std::lock_guard<std::mutex> g(principal_);
        fn();
    }
    bool en_hilo_principal() const override { return false; }
    void en_trabajador(std::function<void()> fn) override {
        std::lock_guard<std::mutex> g(hilos_m_);
        hilos_.emplace_back(std::move(fn));
    }
    void esperar() {
        for (;;) {
            std::vector<std::thread> h;
            {
                std::lock_guard<std::mutex> g(hilos_m_);
                h.swap(hilos_);
            }
            if (h.empty())
                return;
            for (auto& t : h)
                t.join();
        }
    }

private:
    std::mutex principal_;
    std::mutex hilos_m_;
    std::vector<std::thread> hilos_;
};

class AppHilos : public falsa::AplicacionFalsa {
public:
    explicit AppHilos(falsa::Entorno& e) : falsa::AplicacionFalsa(e) {}
    plataforma::Ejecutor& ejecutor() override { return hilos; }
    Resultado<void> emitir_texto(std::string_view, std::string,
                           std::optional<std::string_view>) override {
        return {};
    }
    Resultado<std::filesystem::path> carpeta_descargas() override { return carpeta; }
    std::filesystem::path carpeta;
    EjecutorHilos hilos;
};

struct Escena {
    prueba::CarpetaTemporal tmp;
    Servidor servidor;
    falsa::Entorno entorno;
    AppHilos app{entorno};
    std::shared_ptr<GestorDescargas> g;
    Escena() {
        app.carpeta = tmp.ruta();
        auto cliente = crear_cliente_http();
        EXPECT_TRUE(cliente.has_value());
        g = std::make_shared<GestorDescargas>(app, *cliente);
        g->enfoque = [](plataforma::Aplicacion&) -> Resultado<bool> { return true; };
    }
    ~Escena() {
        limpiar_parciales_al_salir(*g);
        app.hilos.esperar();
    }
    std::string agregar(const std::string& ruta, const std::string& nombre = "f.bin") {
        return descargas::agregar(*g, app, servidor.url(ruta), nombre, "a", std::nullopt,
                                  std::nullopt)
            .value_or("");
    }
    DescargaVista vista(const std::string& id) {
        for (auto& v : vistas(*g))
            if (v.id == id)
                return v;
        return {};
    }
    // Espera acotada a que se cumpla la condición; falso si no llegó.
    template <class F> bool hasta(F&& condicion) {
        for (int i = 0; i < 1000; ++i) {
            if (condicion())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool termina(const std::string& id) {
        return hasta([&] {
            auto e = vista(id).estado;
            return e != EstadoDescarga::en_cola && e != EstadoDescarga::descargando;
        });
    }
    std::string leer(const std::string& nombre) {
        std::ifstream f(tmp.ruta() / nombre, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<std::filesystem::path> archivos() {
        std::vector<std::filesystem::path> r;
        for (auto& e : std::filesystem::directory_iterator(tmp.ruta()))
            r.push_back(e.path().filename());
        std::sort(r.begin(), r.end());
        return r;
    }
};

std::string patron(std::size_t n) {
    std::string r(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        r[i] = static_cast<char>(i % 256);
    return r;
}

TEST(DescargasIntegracion, Desenlaces) {
    struct Caso {
        std::string ruta;
        EstadoDescarga estado;
        std::optional<MotivoFallo> motivo;
        std::size_t bytes; // del archivo completado
    };
    const Caso casos[] = {
        {"/datos/3000000", EstadoDescarga::completada, std::nullopt, 3000000},
        {"/datos/0", EstadoDescarga::completada, std::nullopt, 0},
        {"/sinlongitud/70000", EstadoDescarga::completada, std::nullopt, 70000},
        {"/redir/10", EstadoDescarga::completada, std::nullopt, 1000},
        {"/redir/11", EstadoDescarga::fallida, MotivoFallo::sin_conexion, 0},
        {"/estado/401", EstadoDescarga::fallida, MotivoFallo::enlace_caducado, 0},
        {"/estado/403", EstadoDescarga::fallida, MotivoFallo::enlace_caducado, 0},
        {"/estado/410", EstadoDescarga::fallida, MotivoFallo::enlace_caducado, 0},
        {"/estado/404", EstadoDescarga::fallida, MotivoFallo::no_encontrado, 0},
        {"/estado/500", EstadoDescarga::fallida, MotivoFallo::servidor, 0},
        {"/estado/503", EstadoDescarga::fallida, MotivoFallo::servidor, 0},
        {"/estado/400", EstadoDescarga::fallida, MotivoFallo::desconocido, 0},
        {"/estado/429", EstadoDescarga::fallida, MotivoFallo::desconocido, 0},
        {"/corte/200000", EstadoDescarga::fallida, MotivoFallo::sin_conexion, 0},
    };
    Escena e;
    ASSERT_NE(e.servidor.puerto, 0);
    for (const auto& c : casos) {
        const auto id = e.agregar(c.ruta, "f.bin");
        ASSERT_TRUE(e.termina(id)) << c.ruta;
        const auto v = e.vista(id);
        EXPECT_EQ(v.estado, c.estado) << c.ruta;
        EXPECT_EQ(v.motivo, c.motivo) << c.ruta;
        if (c.estado == EstadoDescarga::completada) {
            EXPECT_EQ(e.leer(v.nombre), patron(c.bytes)) << c.ruta;
            EXPECT_EQ(v.total, c.bytes);
            ASSERT_TRUE(descargas::quitar(*e.g, e.app, id).has_value());
            std::filesystem::remove(e.tmp.ruta() / v.nombre);
        }
        EXPECT_TRUE(e.archivos().empty()) << c.ruta; // ni parciales ni restos
    }
}

TEST(DescargasIntegracion, ConexionRechazada) {
    Escena e;
    // Un puerto que nadie escucha: se toma uno libre y se suelta.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
    close(s);
    const auto url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    const auto id =
        descargas::agregar(*e.g, e.app, url, "x", "a", std::nullopt, std::nullopt).value_or("");
    ASSERT_TRUE(e.termina(id));
    EXPECT_EQ(e.vista(id).motivo, MotivoFallo::sin_conexion);
}

TEST(DescargasIntegracion, CancelarUnaAtascadaYLaCuartaEspera) {
    Escena e;
    const auto d1 = e.agregar("/atasco", "a.bin");
    const auto d2 = e.agregar("/atasco", "a.bin");
    const auto d3 = e.agregar("/atasco", "a.bin");
    const auto d4 = e.agregar("/datos/5000", "b.bin");
    // Las tres atascadas ocupan los huecos; la cuarta espera.
    ASSERT_TRUE(
        e.hasta([&] { return e.vista(d1).recibidos == 10 && e.vista(d3).recibidos == 10; }));
    EXPECT_EQ(e.vista(d4).estado, EstadoDescarga::en_cola);
    // Sin nada que llegue, la cancelación termina igual (el servidor calla 60 s).
    ASSERT_TRUE(descargas::cancelar(*e.g, e.app, d1).has_value());
    ASSERT_TRUE(e.termina(d1));
    EXPECT_EQ(e.vista(d1).estado, EstadoDescarga::cancelada);
    // El hueco pasa a la cuarta sin que nadie lo pida.
    ASSERT_TRUE(e.termina(d4));
    EXPECT_EQ(e.vista(d4).estado, EstadoDescarga::completada);
    EXPECT_EQ(e.leer("b.bin"), patron(5000));
    for (const auto& id : {d2, d3}) {
        ASSERT_TRUE(descargas::cancelar(*e.g, e.app, id).has_value());
        ASSERT_TRUE(e.termina(id));
    }
    EXPECT_EQ(e.archivos(), (std::vector<std::filesystem::path>{"b.bin"}));
}

TEST(DescargasIntegracion, NombreOcupadoMientrasTantoNoSePisa) {
    Escena e;
    const auto id = e.agregar("/atasco", "foto.jpg");
    ASSERT_TRUE(e.hasta([&] { return e.vista(id).recibidos == 10; }));
    // Otra descarga con el mismo nombre mientras la primera tiene reservado foto.jpg.
    const auto otra = e.agregar("/datos/100", "foto.jpg");
    ASSERT_TRUE(e.termina(otra));
    EXPECT_EQ(e.vista(otra).nombre, "foto (1).jpg");
    ASSERT_TRUE(descargas::cancelar(*e.g, e.app, id).has_value());
    ASSERT_TRUE(e.termina(id));
    // El archivo de alguien aparece con el nombre elegido antes del renombrado final.
    std::ofstream(e.tmp.ruta() / "x.bin") << "ajeno";
    std::ofstream(e.tmp.ruta() / "x (1).bin") << "ajeno";
    const auto tercera = e.agregar("/datos/100", "x.bin");
    ASSERT_TRUE(e.termina(tercera));
    EXPECT_EQ(e.vista(tercera).nombre, "x (2).bin");
    EXPECT_EQ(e.leer("x.bin"), "ajeno");
    EXPECT_EQ(e.leer("x (2).bin"), patron(100));
}

} // namespace
} // namespace tinda::descargas
