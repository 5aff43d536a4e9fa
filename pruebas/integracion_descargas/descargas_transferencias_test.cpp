// Transferencias de verdad (libcurl) contra un servidor Python en 127.0.0.1 que arranca cada
// prueba y que termina solo. Los trabajadores son hilos de verdad.

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acceso_gestor.hpp"
#include "carpeta_temporal.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "plataforma_falsa/falsa.hpp"
#include "plataforma_gtk/ejecutor_gtk.hpp"
#include "red_curl/cliente_curl.hpp"
#include "servidor_prueba.hpp"

namespace tinda::descargas {
namespace {

using namespace std::chrono_literals;

class Servidor : public prueba::ServidorPython {
public:
    Servidor() : ServidorPython(TINDA_PYTHON, {TINDA_SERVIDOR_DESCARGAS}) {}
};

// Trabajadores en hilos propios; el "hilo principal" es un cerrojo que serializa (recursivo:
// lo que corre en él también puede encolar en él): lo es el hilo que lo tiene.
class EjecutorHilos : public plataforma::Ejecutor {
public:
    ~EjecutorHilos() override { esperar(); }
    void en_principal(std::function<void()> fn) override {
        std::lock_guard<std::recursive_mutex> g(principal_);
        const std::thread::id antes = dentro_;
        dentro_ = std::this_thread::get_id();
        fn();
        dentro_ = antes;
    }
    bool en_hilo_principal() const override { return dentro_ == std::this_thread::get_id(); }
    void en_trabajador(std::function<void()> fn) override {
        std::lock_guard<std::mutex> g(hilos_m_);
        hilos_.emplace_back(std::move(fn));
    }
    void en_transferencia(std::function<void()> fn) override { en_trabajador(std::move(fn)); }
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
    std::recursive_mutex principal_;
    std::atomic<std::thread::id> dentro_;
    std::mutex hilos_m_;
    std::vector<std::thread> hilos_;
};

// Plazos de verdad desde cualquier hilo: un hilo propio espera al primero que vence y lo pasa
// al "hilo principal" del ejecutor.
class RelojHilos : public plataforma::Reloj {
public:
    explicit RelojHilos(EjecutorHilos& ejecutor)
        : ejecutor_(ejecutor), hilo_([this] { correr(); }) {}
    ~RelojHilos() override {
        {
            std::lock_guard<std::mutex> g(m_);
            fin_ = true;
        }
        cv_.notify_all();
        hilo_.join();
    }
    Instante ahora() override { return std::chrono::steady_clock::now(); }
    void tras(std::chrono::milliseconds plazo, std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> g(m_);
            plazos_.emplace(ahora() + plazo, std::move(fn));
        }
        cv_.notify_all();
    }

private:
    void correr() {
        std::unique_lock<std::mutex> l(m_);
        while (!fin_) {
            if (plazos_.empty()) {
                cv_.wait(l);
                continue;
            }
            auto it = plazos_.begin();
            if (ahora() < it->first) {
                cv_.wait_until(l, it->first);
                continue;
            }
            auto fn = std::move(it->second);
            plazos_.erase(it);
            l.unlock();
            ejecutor_.en_principal(std::move(fn));
            l.lock();
        }
    }
    EjecutorHilos& ejecutor_;
    std::mutex m_;
    std::condition_variable cv_;
    std::multimap<Instante, std::function<void()>> plazos_;
    bool fin_ = false;
    std::thread hilo_;
};

class AppHilos : public falsa::AplicacionFalsa {
public:
    explicit AppHilos(falsa::Entorno& e) : falsa::AplicacionFalsa(e) {}
    // Con el ejecutor del programa, si se pide; su "hilo principal" es el contexto por defecto
    // de GLib, que la prueba hace correr mientras espera.
    plataforma::Ejecutor& ejecutor() override {
        return gtk ? static_cast<plataforma::Ejecutor&>(*gtk) : hilos;
    }
    plataforma::Reloj& reloj() override { return reloj_hilos; }
    // Lo que ve la página: cada carga de "tinda:descargas", desde el hilo que la emite.
    Resultado<void> emitir_texto(std::string_view, std::string carga,
                                 std::optional<std::string_view>) override {
        std::lock_guard<std::mutex> g(cargas_m);
        cargas.push_back(std::move(carga));
        return {};
    }
    Resultado<std::filesystem::path> carpeta_descargas() override { return carpeta; }
    // ¿Vio la página alguna vez esa descarga así?
    bool vio(const std::string& id, std::string_view estado, std::uint64_t recibidos) {
        std::lock_guard<std::mutex> g(cargas_m);
        for (const auto& c : cargas) {
            const auto carga = nlohmann::json::parse(c);
            for (const auto& d : carga["lista"])
                if (d["id"].get<std::string>() == id && d["estado"].get<std::string>() == estado &&
                    d["recibidos"].get<std::uint64_t>() == recibidos)
                    return true;
        }
        return false;
    }
    std::filesystem::path carpeta;
    EjecutorHilos hilos;
    RelojHilos reloj_hilos{hilos};
    std::unique_ptr<gtk::EjecutorGtk> gtk;
    std::mutex cargas_m;
    std::vector<std::string> cargas;
};

struct Escena {
    prueba::CarpetaTemporal tmp;
    Servidor servidor;
    falsa::Entorno entorno;
    AppHilos app{entorno};
    std::shared_ptr<GestorDescargas> g;
    explicit Escena(bool con_ejecutor_gtk = false) {
        if (con_ejecutor_gtk)
            app.gtk = std::make_unique<gtk::EjecutorGtk>();
        app.carpeta = tmp.ruta();
        auto cliente = red_curl::crear_cliente_http();
        EXPECT_TRUE(cliente.has_value());
        g = std::make_shared<GestorDescargas>(app, *cliente);
        g->poner_enfoque([](plataforma::Aplicacion&) -> Resultado<bool> { return true; });
    }
    ~Escena() {
        g->limpiar_parciales_al_salir();
        if (app.gtk) {
            EXPECT_TRUE(hasta([&] { return app.gtk->trabajos_pendientes() == 0; }));
            // Lo último que mandaron al hilo principal, antes de que la aplicación se vaya.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        app.hilos.esperar();
    }
    std::string agregar(const std::string& ruta, const std::string& nombre = "f.bin") {
        return g->agregar(app, servidor.url(ruta), nombre, "a", std::nullopt, std::nullopt)
            .value_or("");
    }
    DescargaVista vista(const std::string& id) {
        for (auto& v : g->vistas())
            if (v.id == id)
                return v;
        return {};
    }
    // Espera acotada a que se cumpla la condición; falso si no llegó.
    template <class F> bool hasta(F&& condicion) {
        for (int i = 0; i < 1000; ++i) {
            if (condicion())
                return true;
            // Lo que el ejecutor del programa manda al hilo principal corre aquí.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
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

// Lo que ve la página nunca vuelve atrás: con varios hilos cambiando la lista a la vez, cada
// anuncio muestra de cada descarga lo mismo o algo más nuevo que el anterior, y el último, el
// estado final.
TEST(DescargasIntegracion, LosAnunciosNoVuelvenAtras) {
    Escena e;
    constexpr int hilos = 4;
    constexpr std::uint64_t cambios = 1500;
    {
        auto l = AccesoPruebasGestor::lista(*e.g).bloquear();
        for (int i = 0; i < hilos; ++i) {
            Descarga d;
            d.vista.id = "d" + std::to_string(i);
            d.vista.estado = EstadoDescarga::descargando;
            d.orden = static_cast<std::uint64_t>(i) + 1;
            l->push_back(std::move(d));
        }
    }
    std::vector<std::thread> t;
    for (int i = 0; i < hilos; ++i)
        t.emplace_back([&e, i] {
            const std::string id = "d" + std::to_string(i);
            for (std::uint64_t n = 1; n <= cambios; ++n) {
                {
                    // Con nombre: en un for de rango la guardia temporal se soltaría antes
                    // del cuerpo.
                    auto l = AccesoPruebasGestor::lista(*e.g).bloquear();
                    for (auto& d : *l)
                        if (d.vista.id == id)
                            d.vista.recibidos = n;
                }
                e.g->difundir(e.app, id, true, std::nullopt);
            }
        });
    for (auto& h : t)
        h.join();
    std::lock_guard<std::mutex> g(e.app.cargas_m);
    ASSERT_FALSE(e.app.cargas.empty());
    std::map<std::string, std::uint64_t> visto;
    std::vector<std::string> atras;
    for (std::size_t i = 0; i < e.app.cargas.size(); ++i) {
        // Con nombre: el json temporal de un for de rango moriría antes del cuerpo.
        const auto carga = nlohmann::json::parse(e.app.cargas[i]);
        for (const auto& d : carga["lista"]) {
            auto& antes = visto[d["id"].get<std::string>()];
            const auto r = d["recibidos"].get<std::uint64_t>();
            if (r < antes && atras.size() < 5)
                atras.push_back("anuncio " + std::to_string(i) + ": " + d["id"].get<std::string>() +
                                " " + std::to_string(antes) + " -> " + std::to_string(r));
            antes = std::max(antes, r);
        }
    }
    EXPECT_TRUE(atras.empty()) << atras.front();
    const auto ultima = nlohmann::json::parse(e.app.cargas.back());
    for (const auto& d : ultima["lista"])
        EXPECT_EQ(d["recibidos"], cambios) << d["id"];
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
            ASSERT_TRUE(e.g->quitar(e.app, id).has_value());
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
    const auto id = e.g->agregar(e.app, url, "x", "a", std::nullopt, std::nullopt).value_or("");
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
    ASSERT_TRUE(e.g->cancelar(e.app, d1).has_value());
    ASSERT_TRUE(e.termina(d1));
    EXPECT_EQ(e.vista(d1).estado, EstadoDescarga::cancelada);
    // El hueco pasa a la cuarta sin que nadie lo pida.
    ASSERT_TRUE(e.termina(d4));
    EXPECT_EQ(e.vista(d4).estado, EstadoDescarga::completada);
    EXPECT_EQ(e.leer("b.bin"), patron(5000));
    for (const auto& id : {d2, d3}) {
        ASSERT_TRUE(e.g->cancelar(e.app, id).has_value());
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
    ASSERT_TRUE(e.g->cancelar(e.app, id).has_value());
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

// Lo que otro dejó en el nombre de un parcial no se sigue, no se abre y no se borra: ni un
// enlace a un archivo de fuera, ni uno roto, ni un archivo del usuario (tampoco si la descarga
// falla).
TEST(DescargasIntegracion, ElNombreDelParcialOcupadoNoSeToca) {
    Escena e;
    prueba::CarpetaTemporal fuera;
    const auto secreto = fuera.ruta() / "secreto.txt";
    std::ofstream(secreto) << "secreto";
    const auto carpeta = e.tmp.ruta();
    std::filesystem::create_symlink(secreto, carpeta / "informe.pdf.tindadescarga");
    std::filesystem::create_symlink(fuera.ruta() / "nuevo", carpeta / "roto.bin.tindadescarga");
    std::ofstream(carpeta / "nota.txt.tindadescarga") << "mía";

    const auto informe = e.agregar("/datos/1000", "informe.pdf");
    const auto roto = e.agregar("/datos/10", "roto.bin");
    const auto nota = e.agregar("/estado/404", "nota.txt");
    for (const auto& id : {informe, roto, nota})
        ASSERT_TRUE(e.termina(id));
    EXPECT_EQ(e.vista(informe).estado, EstadoDescarga::completada);
    EXPECT_EQ(e.vista(informe).nombre, "informe (1).pdf");
    EXPECT_EQ(e.leer("informe (1).pdf"), patron(1000));
    EXPECT_EQ(e.vista(roto).nombre, "roto (1).bin");
    EXPECT_EQ(e.vista(nota).motivo, MotivoFallo::no_encontrado);

    std::ifstream f(secreto);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "secreto");
    EXPECT_EQ(std::filesystem::read_symlink(carpeta / "informe.pdf.tindadescarga"), secreto);
    EXPECT_FALSE(std::filesystem::exists(fuera.ruta() / "nuevo"));
    EXPECT_TRUE(std::filesystem::is_symlink(carpeta / "roto.bin.tindadescarga"));
    EXPECT_EQ(e.leer("nota.txt.tindadescarga"), "mía");
    EXPECT_EQ(e.archivos(),
              (std::vector<std::filesystem::path>{"informe (1).pdf", "informe.pdf.tindadescarga",
                                                  "nota.txt.tindadescarga", "roto (1).bin",
                                                  "roto.bin.tindadescarga"}));
}

// Un nombre de 300 bytes en UTF-8 se guarda recortado en un límite de carácter, con su
// extensión, y la lista muestra el nombre de verdad.
TEST(DescargasIntegracion, UnNombreLargoSeGuardaRecortado) {
    Escena e;
    std::string largo;
    while (largo.size() < 296)
        largo += "\xe5\xa0\xb1\xe5\x91\x8a\xe6\x9b\xb8"; // 報告書
    const auto id = e.agregar("/datos/500", largo + ".pdf");
    ASSERT_TRUE(e.termina(id));
    const auto v = e.vista(id);
    EXPECT_EQ(v.estado, EstadoDescarga::completada);
    EXPECT_EQ(v.nombre, largo.substr(0, 228) + ".pdf");
    EXPECT_EQ(e.leer(v.nombre), patron(500));
}

// Tras unos bytes el servidor calla: la página ve lo recibido aunque no llegue nada más.
TEST(DescargasIntegracion, LaAtascadaMuestraLoRecibido) {
    Escena e;
    const auto id = e.agregar("/atasco", "a.bin");
    EXPECT_TRUE(e.hasta([&] { return e.app.vio(id, "descargando", 10); }));
    ASSERT_TRUE(e.g->cancelar(e.app, id).has_value());
    ASSERT_TRUE(e.termina(id));
}

// Las que no contestan, las que no acaban la cabecera y las que callan a medias fallan con
// "sin_conexion" al pasar su plazo, y dejan sitio a la cuarta; la que gotea sin parar acaba
// aunque tarde más que los dos plazos juntos.
TEST(DescargasIntegracion, LasQueNoContestanFallanYLasLentasAcaban) {
    Escena e;
    e.g->poner_plazos({2000ms, 2000ms});
    struct Caso {
        std::string ruta;
        EstadoDescarga estado;
        std::optional<MotivoFallo> motivo;
    };
    const Caso casos[] = {
        {"/mudo", EstadoDescarga::fallida, MotivoFallo::sin_conexion},
        {"/mudo", EstadoDescarga::fallida, MotivoFallo::sin_conexion},
        {"/cabecera_lenta", EstadoDescarga::fallida, MotivoFallo::sin_conexion},
        {"/atasco", EstadoDescarga::fallida, MotivoFallo::sin_conexion},
        {"/goteo/16/250", EstadoDescarga::completada, std::nullopt},
        {"/datos/5000", EstadoDescarga::completada, std::nullopt},
    };
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(casos); ++i)
        ids.push_back(e.agregar(casos[i].ruta, "f" + std::to_string(i) + ".bin"));
    // La quinta y la sexta esperan a que las de delante se rindan.
    EXPECT_EQ(e.vista(ids[5]).estado, EstadoDescarga::en_cola);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        ASSERT_TRUE(e.termina(ids[i])) << casos[i].ruta;
        const auto v = e.vista(ids[i]);
        EXPECT_EQ(v.estado, casos[i].estado) << casos[i].ruta;
        EXPECT_EQ(v.motivo, casos[i].motivo) << casos[i].ruta;
    }
    EXPECT_EQ(e.leer("f4.bin"), patron(16));
    EXPECT_EQ(e.leer("f5.bin"), patron(5000));
    // Ni parciales ni restos de las que fallaron.
    EXPECT_EQ(e.archivos(), (std::vector<std::filesystem::path>{"f4.bin", "f5.bin"}));
}

// Con el ejecutor del programa, tres transferencias colgadas no dejan sin trabajadores a lo
// demás: dos tareas (el actualizador y la consulta de permiso, por ejemplo) corren a la vez.
TEST(DescargasIntegracion, LasTransferenciasNoOcupanLosTrabajadores) {
    Escena e(true);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(e.agregar("/mudo", "m.bin"));
    ASSERT_TRUE(e.hasta([&] {
        return e.vista(ids[2]).estado == EstadoDescarga::descargando &&
               e.app.gtk->trabajos_pendientes() == 3;
    }));
    // Compartido con las tareas: si la prueba se rinde antes, no las deja sin él.
    struct Cita {
        std::mutex m;
        std::condition_variable cv;
        int dentro = 0;
        int se_vieron = 0;
        int acabadas = 0;
    };
    auto cita = std::make_shared<Cita>();
    for (int i = 0; i < 2; ++i)
        e.app.gtk->en_trabajador([cita] {
            std::unique_lock<std::mutex> l(cita->m);
            ++cita->dentro;
            cita->cv.notify_all();
            // Sin un trabajador libre para la otra, no llegaría nunca.
            if (cita->cv.wait_for(l, 10s, [&] { return cita->dentro == 2; }))
                ++cita->se_vieron;
            ++cita->acabadas;
        });
    const auto cuantas = [&](int Cita::*campo) {
        std::lock_guard<std::mutex> l(cita->m);
        return (*cita).*campo;
    };
    ASSERT_TRUE(e.hasta([&] { return cuantas(&Cita::acabadas) == 2; }));
    EXPECT_EQ(cuantas(&Cita::se_vieron), 2);
    for (const auto& id : ids)
        EXPECT_EQ(e.vista(id).estado, EstadoDescarga::descargando);
    for (const auto& id : ids) {
        ASSERT_TRUE(e.g->cancelar(e.app, id).has_value());
        ASSERT_TRUE(e.termina(id));
    }
}

} // namespace
} // namespace tinda::descargas
