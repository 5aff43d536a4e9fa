// Lógica del actualizador sin red: versiones, manifiestos, el calendario de la tarea sobre el
// reloj falso y lo que ve el usuario al instalar.

#include <deque>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "escena.hpp"
#include "nucleo/actualizador/actualizador.hpp"
#include "nucleo/actualizador/manifiesto.hpp"
#include "nucleo/actualizador/version.hpp"
#include "nucleo/aplicacion/ciclo.hpp"
#include "nucleo/bandeja/bandeja.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/plataforma/elemento_menu.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::actualizador {
namespace {

using namespace std::chrono_literals;

TEST(Actualizador, VersionesValidasEInvalidas) {
    for (const char* v :
         {"0.4.2", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
          "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0"})
        EXPECT_TRUE(analizar_version(v)) << v;
    for (const char* v : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3 ", " 1.2.3", "1.2.x",
                          "1.2.3-a_b", "18446744073709551616.0.0", "-1.2.3"})
        EXPECT_FALSE(analizar_version(v)) << v;
    EXPECT_EQ(analizar_version("1.2").error(), "versión no válida: 1.2");
}

TEST(Actualizador, PrecedenciaDeVersiones) {
    // En orden estrictamente creciente.
    const std::vector<std::string> orden = {
        "0.4.1",      "0.4.2-alpha",  "0.4.2-alpha.1", "0.4.2-alpha.beta",
        "0.4.2-beta", "0.4.2-beta.2", "0.4.2-beta.11", "0.4.2-rc.1",
        "0.4.2",      "0.4.10",       "0.10.0",        "1.0.0",
        "10.0.0"};
    for (std::size_t i = 0; i < orden.size(); ++i)
        for (std::size_t j = 0; j < orden.size(); ++j) {
            const int c = comparar(*analizar_version(orden[i]), *analizar_version(orden[j]));
            EXPECT_EQ(c < 0, i < j) << orden[i] << " " << orden[j];
            EXPECT_EQ(c == 0, i == j) << orden[i] << " " << orden[j];
        }
    // La parte de compilación no cuenta.
    EXPECT_EQ(comparar(*analizar_version("0.4.2+a"), *analizar_version("0.4.2+b")), 0);
}

TEST(Actualizador, Manifiestos) {
    const auto claves = claves_plataforma("linux", "x86_64", std::string("tar"));
    ASSERT_EQ(claves, (std::vector<std::string>{"linux-x86_64-tar", "linux-x86_64"}));
    struct Caso {
        std::string json;
        const char* url_o_error; // con "!" delante: el error esperado
    };
    const Caso casos[] = {
        {R"({"version":"1.0.0","url":"https://a/p","signature":"c2ln"})", "https://a/p"},
        {R"({"name":"1.0.0","url":"https://a/p","signature":"c2ln"})", "https://a/p"},
        {R"({"version":"1.0.0","notes":"n","pub_date":"2026-01-01T00:00:00Z",
             "platforms":{"linux-x86_64":{"url":"https://a/gen","signature":"s"},
                          "linux-x86_64-tar":{"url":"https://a/tar","signature":"s"}}})",
         "https://a/tar"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a/gen","signature":"s"},
             "darwin-aarch64":{"url":"https://a/mac","signature":"s"}}})",
         "https://a/gen"},
        // Sin entrada para esta plataforma: la de arriba sirve para todas.
        {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"x","signature":"s"}},
             "url":"https://a/todas","signature":"s"})",
         "https://a/todas"},
        {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"x","signature":"s"}}})",
         "!falta el campo \"url\" para linux-x86_64"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64-tar":{"url":"https://a/p"}}})",
         "!falta el campo \"signature\" para linux-x86_64-tar"},
        {R"({"version":"1.0.0","url":"https://a/p"})",
         "!falta el campo \"signature\" para linux-x86_64"},
        {R"({"version":"1.0.0","url":"","signature":"s"})",
         "!falta el campo \"url\" para linux-x86_64"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":5,"signature":"s"}}})",
         "!el campo \"url\" de \"linux-x86_64\" no es un texto"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://a"}})",
         "!el campo \"platforms\" de \"linux-x86_64\" no es un objeto"},
        {R"({"version":"1.0.0","platforms":[]})", "!el campo \"platforms\" no es un objeto"},
        {R"({"version":"1.0.0","notes":7,"url":"u","signature":"s"})",
         "!el campo \"notes\" no es un texto"},
        {R"({"version":1,"url":"u","signature":"s"})", "!el campo \"version\" no es un texto"},
        {R"({"url":"u","signature":"s"})", "!falta el campo \"version\" en el manifiesto"},
        {R"({"version":"1.0","url":"u","signature":"s"})", "!versión no válida: 1.0"},
        {R"(["1.0.0"])", "!el manifiesto no es un objeto JSON"},
        {R"({"version":"1.0.0",)", "!el manifiesto no es JSON válido"},
        {"", "!el manifiesto no es JSON válido"},
        // Anidar hondo en un manifiesto de menos de 1 MiB no agota la pila del trabajador.
        {(R"({"version":"1.0.0","platforms":{"otra":)" + std::string(500000, '[') +
          std::string(500000, ']') + "}}"),
         "!el manifiesto está anidado en exceso (más de 64 niveles)"},
    };
    for (const auto& c : casos) {
        auto m = analizar_manifiesto(c.json);
        Resultado<PaqueteElegido> p = m ? elegir_paquete(*m, claves) : fallo(m.error());
        const std::string esperado = c.url_o_error;
        if (esperado[0] == '!') {
            ASSERT_FALSE(p) << c.json.substr(0, 80);
            EXPECT_EQ(p.error(), esperado.substr(1)) << c.json.substr(0, 80);
        } else {
            ASSERT_TRUE(p) << c.json << ": " << p.error();
            EXPECT_EQ(p->url, esperado);
            EXPECT_EQ(p->version, "1.0.0");
        }
    }
}

TEST(Actualizador, ComentarioFirmado) {
    const PaqueteElegido p{"0.5.0", "https://a/desktop/linux/tinda-0.5.0-linux-x86_64.tar.gz", "s"};
    const std::string archivo = "tinda-0.5.0-linux-x86_64.tar.gz";
    EXPECT_EQ(nombre_de_archivo(*Url::analizar(p.url)), archivo);
    const auto actual = *analizar_version("0.4.2");
    struct Caso {
        const char* comentario;
        const char* error; // nada: se admite
    };
    const Caso casos[] = {
        {"tinda 0.5.0 tinda-0.5.0-linux-x86_64.tar.gz", nullptr},
        // Lo que escribe minisign por defecto, o un comentario viejo: no nombra nada.
        {"timestamp:1765790000\tfile:tinda-0.5.0-linux-x86_64.tar.gz\thashed",
         "el comentario firmado no nombra la versión y el archivo del paquete"},
        {"tinda 0.5.0 linux-x86_64", "el comentario firmado es del archivo linux-x86_64, no de "
                                     "tinda-0.5.0-linux-x86_64.tar.gz"},
        {"tinda 0.5.0", "el comentario firmado no nombra la versión y el archivo del paquete"},
        {"", "el comentario firmado no nombra la versión y el archivo del paquete"},
        {"tinda  0.5.0 tinda-0.5.0-linux-x86_64.tar.gz",
         "el comentario firmado no nombra la versión y el archivo del paquete"},
        {"tinda 0.5.0 tinda-0.5.0-linux-x86_64.tar.gz extra",
         "el comentario firmado no nombra la versión y el archivo del paquete"},
        {"otro 0.5.0 tinda-0.5.0-linux-x86_64.tar.gz",
         "el comentario firmado no nombra la versión y el archivo del paquete"},
        // Un paquete viejo, válidamente firmado, servido como si fuera otra versión.
        {"tinda 0.4.1 tinda-0.5.0-linux-x86_64.tar.gz",
         "el comentario firmado es de la versión 0.4.1, no de la 0.5.0 del manifiesto"},
        {"tinda 0.5.0 tinda-0.4.1-linux-x86_64.tar.gz",
         "el comentario firmado es del archivo tinda-0.4.1-linux-x86_64.tar.gz, no de "
         "tinda-0.5.0-linux-x86_64.tar.gz"},
    };
    for (const auto& c : casos) {
        auto r = comprobar_comentario(c.comentario, p, archivo, actual);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.comentario << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.comentario;
            EXPECT_EQ(r.error(), c.error) << c.comentario;
        }
    }
    // La versión firmada ha de ser más nueva que la instalada, aunque el manifiesto case.
    for (const char* version : {"0.4.2", "0.4.1", "0.4.2-rc.1"}) {
        const PaqueteElegido viejo{version, "u", "s"};
        const std::string nombre = std::string("tinda-") + version + "-linux-x86_64.tar.gz";
        auto r = comprobar_comentario(std::string("tinda ") + version + " " + nombre, viejo, nombre,
                                      actual);
        ASSERT_FALSE(r) << version;
        EXPECT_EQ(r.error(), std::string("la versión firmada ") + version +
                                 " no es más nueva que la instalada");
    }
}

TEST(Actualizador, VariablesDelEndpoint) {
    EXPECT_EQ(sustituir_variables(
                  "https://h/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}?v={{arch}}",
                  {"0.4.2", "linux", "x86_64", "tar"}),
              "https://h/linux/x86_64/tar/0.4.2?v=x86_64");
    EXPECT_EQ(sustituir_variables("https://h/desktop/linux/latest.json", {"0.4.2", "l", "a", "t"}),
              "https://h/desktop/linux/latest.json");
}

TEST(Actualizador, ErroresAntesDeLaRed) {
    ConfigActualizador c = config_compilada();
    c.fabrica = falsa::fabrica_sin_red();
    // Las pruebas no corren desde una instalación empaquetada: nada se toca.
    EXPECT_FALSE(c.carpeta_instalacion);
    EXPECT_EQ(c.endpoint, "https://descargas.tinda.app/desktop/linux/latest.json");
    auto r = buscar_e_instalar(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "el programa no corre desde una instalación empaquetada");

    prueba::CarpetaTemporal tmp;
    c.carpeta_instalacion = tmp.ruta();
    c.tipo_paquete = "rpm";
    EXPECT_EQ(buscar_e_instalar(c).error(), "tipo de paquete no admitido: rpm");
    c.tipo_paquete = "tar";
    c.endpoint = "no es una url";
    EXPECT_EQ(buscar_e_instalar(c).error().rfind("endpoint inválido: ", 0), 0u);
    c.endpoint = "http://descargas.tinda.app/desktop/linux/latest.json";
    EXPECT_EQ(buscar_e_instalar(c).error(),
              "la dirección del manifiesto no es https: " + c.endpoint);
    // http local solo con el permiso de prueba, y solo a la máquina local.
    c.http_local = true;
    EXPECT_EQ(buscar_e_instalar(c).error(),
              "la dirección del manifiesto no es https: " + c.endpoint);
    c.clave_publica = "no";
    EXPECT_EQ(buscar_e_instalar(c).error(), "clave pública no válida: no es Base64");
}

// El .deb ofrecido lo instala el usuario como administrador: solo https en el host y puerto del
// servidor de actualizaciones, sin usuario, consulta ni fragmento; comparado ya analizado, no
// como texto.
TEST(Actualizador, LaDireccionOfrecidaEsDelServidorDeActualizaciones) {
    const std::string oficial = "https://descargas.tinda.app/desktop/linux/latest.json";
    const std::string local = "http://127.0.0.1:8080/desktop/linux/latest.json";
    struct Caso {
        const std::string& servidor;
        bool http_local;
        std::string url;
        std::string error; // comienzo del error; vacío: se admite
    };
    const std::string no_https = "la dirección del paquete no es https: ";
    const std::string usuario = "la dirección del paquete lleva usuario o clave: ";
    const std::string consulta = "la dirección del paquete lleva consulta o fragmento: ";
    const std::string otro = "la dirección del paquete no es del servidor de actualizaciones (";
    const Caso casos[] = {
        {oficial, false, "https://descargas.tinda.app/desktop/linux/tinda_0.5.0_amd64.deb", ""},
        {oficial, false, "HTTPS://Descargas.TINDA.app:443/a/../tinda.deb", ""},
        {oficial, false, "https://descargas.tinda.app@evil.example/tinda.deb", usuario},
        {oficial, false, "https://u:c@descargas.tinda.app/tinda.deb", usuario},
        {oficial, false, "https://:c@descargas.tinda.app/tinda.deb", usuario},
        {oficial, false, "https://descargas.tinda.app/tinda.deb?v=1", consulta},
        {oficial, false, "https://descargas.tinda.app/tinda.deb?", consulta},
        {oficial, false, "https://descargas.tinda.app/tinda.deb#x", consulta},
        {oficial, false, "https://descargas.tinda.app/tinda.deb#", consulta},
        {oficial, false, "https://evil.example/tinda.deb", otro},
        {oficial, false, "https://descargas.tinda.app.evil.example/tinda.deb", otro},
        {oficial, false, "https://descargas.tinda.app./tinda.deb", otro},
        {oficial, false, "https://127.0.0.1/tinda.deb", otro},
        {oficial, false, "https://descargas.tinda.app:8443/tinda.deb", otro},
        {oficial, false, "http://descargas.tinda.app/tinda.deb", no_https},
        {oficial, false, "ftp://descargas.tinda.app/tinda.deb", no_https},
        {oficial, false, "no es una url", "la dirección del paquete no válida: "},
        // La prueba local: http solo a la máquina local, y del mismo puerto.
        {local, true, "http://127.0.0.1:8080/tinda.deb", ""},
        {local, true, "https://127.0.0.1:8080/tinda.deb", ""},
        {local, true, "http://127.0.0.1:8081/tinda.deb", otro},
        {local, true, "http://127.0.0.1/tinda.deb", otro},
        {local, true, "http://localhost:8080/tinda.deb", otro},
        {local, true, "http://10.0.0.1:8080/tinda.deb", no_https},
        {local, false, "http://127.0.0.1:8080/tinda.deb", no_https},
        {oficial, true, "http://127.0.0.1/tinda.deb", otro},
    };
    for (const auto& c : casos) {
        auto servidor = Url::analizar(c.servidor);
        ASSERT_TRUE(servidor.has_value());
        auto r = direccion_ofrecida(c.url, *servidor, c.http_local);
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << c.url << ": " << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.url;
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.url << ": " << r.error();
        }
    }
    // Lo que va al registro no lleva el usuario ni la consulta.
    auto servidor = Url::analizar(oficial);
    EXPECT_EQ(direccion_ofrecida("https://yo:secreto@evil.example/a.deb", *servidor, false).error(),
              usuario + "https://evil.example/a.deb");
    EXPECT_EQ(
        direccion_ofrecida("https://descargas.tinda.app/a.deb?t=secreto", *servidor, false).error(),
        consulta + "https://descargas.tinda.app/a.deb?…");
}

class ElementoFalso : public plataforma::ElementoMenu {
public:
    Resultado<void> poner_texto(const std::string& t) override {
        llamadas.push_back("texto " + t);
        if (!fallo_texto.empty())
            return fallo(fallo_texto);
        texto = t;
        return {};
    }
    Resultado<void> poner_activo(bool a) override {
        llamadas.push_back(a ? "activo" : "inactivo");
        if (!fallo_activo.empty())
            return fallo(fallo_activo);
        activo = a;
        return {};
    }
    Resultado<void> poner_marcado(bool) override { return {}; }
    std::string texto = "Tinda 0.4.2 está al día";
    bool activo = false;
    std::string fallo_texto;
    std::string fallo_activo;
    std::vector<std::string> llamadas;
};

struct Escena : prueba::Escena {
    std::shared_ptr<ElementoFalso> elemento = std::make_shared<ElementoFalso>();
    void con_bandeja() {
        app.estado().registrar(std::make_shared<plataforma::ElementoActualizar>(
            plataforma::ElementoActualizar{elemento}));
    }
};

TEST(Actualizador, CalendarioDeLaTarea) {
    Escena e;
    e.con_bandeja();
    std::deque<Busqueda> guion = {fallo("sin red"), std::optional<Novedad>{},
                                  std::optional<Novedad>(Novedad{"0.5.0", std::nullopt})};
    int busquedas = 0;
    prueba::CapturaRegistro cap;
    iniciar_actualizador(e.app, Idioma::es, [&]() -> Busqueda {
        ++busquedas;
        auto r = guion.front();
        guion.pop_front();
        return r;
    });
    // Vuelve en seguida: la primera búsqueda espera en un trabajador, sin plazo.
    EXPECT_EQ(busquedas, 0);
    EXPECT_EQ(e.app.ejecutor_.pendientes(), 1u);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(busquedas, 1);
    EXPECT_EQ(cap.avisos(),
              std::vector<std::string>{"actualizador: se sigue con la versión instalada: sin red"});

    // Error: la siguiente a las seis horas justas.
    e.app.reloj_.avanzar(intervalo_actualizacion - 1ms);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(busquedas, 1);
    e.app.reloj_.avanzar(1ms);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(busquedas, 2);
    EXPECT_EQ(cap.lineas().back().mensaje, "actualizador: al día");
    EXPECT_EQ(cap.lineas().back().objetivo, "tinda_lib::actualizador");
    EXPECT_EQ(e.elemento->llamadas, std::vector<std::string>{});

    // Sin novedad: otra vez a las seis horas; esta instala y no hay más.
    e.app.reloj_.avanzar(intervalo_actualizacion);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(busquedas, 3);
    EXPECT_EQ(e.elemento->texto, "Reiniciar para actualizar a 0.5.0");
    EXPECT_TRUE(e.elemento->activo);
    ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
    e.app.reloj_.avanzar(10 * intervalo_actualizacion);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(busquedas, 3);
    EXPECT_EQ(e.app.ejecutor_.pendientes(), 0u);
    EXPECT_EQ(cap.avisos().size(), 1u);
}

// Lo instala el gestor de paquetes: se ofrece en la bandeja, se avisa una vez por versión
// (también tras otro arranque) y se sigue mirando cada seis horas.
TEST(Actualizador, LaVersionDelGestorDePaquetesSeOfrece) {
    prueba::CarpetaTemporal config;
    const std::string url5 = "https://descargas.tinda.app/desktop/linux/tinda_0.5.0_amd64.deb";
    const std::string url51 = "https://descargas.tinda.app/desktop/linux/tinda_0.5.1_amd64.deb";
    const auto con_oferta = [&](Escena& e) {
        e.app.config = config.ruta();
        e.con_bandeja();
        auto ofrecido = std::make_shared<bandeja::PaqueteOfrecido>();
        e.app.estado().registrar(ofrecido);
        return ofrecido;
    };
    {
        Escena e;
        auto ofrecido = con_oferta(e);
        std::deque<Busqueda> guion = {Novedad{"0.5.0", url5}, Novedad{"0.5.0", url5},
                                      Novedad{"0.5.1", url51}};
        int busquedas = 0;
        iniciar_actualizador(e.app, Idioma::de, [&]() -> Busqueda {
            ++busquedas;
            if (guion.empty())
                return std::optional<Novedad>{};
            auto r = guion.front();
            guion.pop_front();
            return r;
        });
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(e.elemento->llamadas,
                  (std::vector<std::string>{"texto Tinda 0.5.0 verfügbar", "activo"}));
        EXPECT_EQ(ofrecido->url(), url5);
        ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
        const auto& a = e.app.avisos_falsos.publicados[0];
        EXPECT_EQ(a.titulo, "Tinda 0.5.0 verfügbar");
        EXPECT_EQ(a.cuerpo, "Lade sie über das Tinda-Symbol im Infobereich herunter.");
        EXPECT_FALSE(a.destino);
        EXPECT_FALSE(a.sonido);

        // La misma versión a las seis horas: sin otro aviso.
        e.app.reloj_.avanzar(intervalo_actualizacion);
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(busquedas, 2);
        EXPECT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
        // Una más nueva: se ofrece esa, con su aviso.
        e.app.reloj_.avanzar(intervalo_actualizacion);
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(e.elemento->texto, "Tinda 0.5.1 verfügbar");
        EXPECT_EQ(ofrecido->url(), url51);
        ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 2u);
        EXPECT_EQ(e.app.avisos_falsos.publicados[1].titulo, "Tinda 0.5.1 verfügbar");
        e.app.reloj_.avanzar(intervalo_actualizacion);
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(busquedas, 4);
    }
    {
        // Otro arranque: la oferta vuelve a la bandeja, el aviso no.
        Escena e;
        auto ofrecido = con_oferta(e);
        prueba::CapturaRegistro cap;
        anunciar_disponible(e.app, Idioma::es, Novedad{"0.5.1", url51});
        EXPECT_EQ(e.elemento->texto, "Tinda 0.5.1 disponible");
        EXPECT_TRUE(e.elemento->activo);
        EXPECT_EQ(ofrecido->url(), url51);
        EXPECT_TRUE(e.app.avisos_falsos.publicados.empty());
        EXPECT_TRUE(cap.avisos().empty());
    }
    {
        // Una FIFO en el sitio de la versión avisada: no se espera a leerla, se avisa otra vez
        // y queda la versión en un archivo normal.
        prueba::CarpetaTemporal otra;
        const auto avisada = otra.ruta() / "actualizacion_avisada";
        ASSERT_EQ(::mkfifo(avisada.c_str(), 0600), 0);
        Escena e;
        con_oferta(e);
        e.app.config = otra.ruta();
        prueba::CapturaRegistro cap;
        anunciar_disponible(e.app, Idioma::es, Novedad{"0.5.1", url51});
        EXPECT_EQ(cap.avisos(),
                  std::vector<std::string>{avisada.string() + " dañado: no es un archivo normal"});
        EXPECT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
        EXPECT_EQ(leer_archivo(avisada, 64), std::optional<std::string>("0.5.1"));
    }
    {
        // Sin bandeja: el aviso sale igual.
        Escena e;
        prueba::CapturaRegistro cap;
        anunciar_disponible(e.app, Idioma::pt, Novedad{"0.5.0", url5});
        EXPECT_EQ(cap.avisos(), std::vector<std::string>{"sin menú para ofrecer la actualización"});
        ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
        EXPECT_EQ(e.app.avisos_falsos.publicados[0].titulo, "Tinda 0.5.0 disponível");
    }
}

TEST(Actualizador, AnuncioDeLaVersionInstalada) {
    {
        // Portugués: el texto primero y después activar; el aviso sin sonido ni destino.
        Escena e;
        e.con_bandeja();
        prueba::CapturaRegistro cap;
        anunciar_instalada(e.app, Idioma::pt, "0.5.0");
        EXPECT_EQ(
            e.elemento->llamadas,
            (std::vector<std::string>{"texto Reiniciar para atualizar para 0.5.0", "activo"}));
        ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
        const auto& a = e.app.avisos_falsos.publicados[0];
        EXPECT_EQ(a.titulo, "Tinda 0.5.0 está pronta");
        EXPECT_EQ(a.cuerpo, "Reinicie o Tinda pela barra de menus para usá-la.");
        EXPECT_FALSE(a.destino);
        EXPECT_FALSE(a.sonido);
        EXPECT_TRUE(cap.avisos().empty());
    }
    {
        // Sin bandeja: se avisa igual.
        Escena e;
        prueba::CapturaRegistro cap;
        anunciar_instalada(e.app, Idioma::en, "0.5.0");
        EXPECT_EQ(cap.avisos(), std::vector<std::string>{"sin menú para ofrecer el reinicio"});
        ASSERT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
        EXPECT_EQ(e.app.avisos_falsos.publicados[0].titulo, "Tinda 0.5.0 is ready");
    }
    {
        // Falla el texto: no se intenta activar; el aviso que falla también se registra.
        Escena e;
        e.con_bandeja();
        e.elemento->fallo_texto = "menú roto";
        e.entorno.fallos["publicar_aviso"] = "sin servidor";
        prueba::CapturaRegistro cap;
        anunciar_instalada(e.app, Idioma::es, "0.5.0");
        EXPECT_EQ(e.elemento->llamadas,
                  std::vector<std::string>{"texto Reiniciar para actualizar a 0.5.0"});
        EXPECT_EQ(cap.avisos(),
                  (std::vector<std::string>{"no se pudo ofrecer el reinicio en el menú: menú roto",
                                            "no se pudo avisar la actualización: sin servidor"}));
    }
    {
        // Falla activar, después de poner el texto.
        Escena e;
        e.con_bandeja();
        e.elemento->fallo_activo = "no";
        prueba::CapturaRegistro cap;
        anunciar_instalada(e.app, Idioma::es, "0.5.0");
        EXPECT_EQ(e.elemento->llamadas.size(), 2u);
        EXPECT_EQ(cap.avisos(),
                  std::vector<std::string>{"no se pudo ofrecer el reinicio en el menú: no"});
        EXPECT_EQ(e.app.avisos_falsos.publicados.size(), 1u);
    }
}

// Sin cliente en la configuración, el actualizador lo crea con la fábrica del estado
// compartido (la que recibe arrancar), con sus límites.
TEST(Actualizador, ElClienteSaleDeLaFabricaDelEstado) {
    prueba::CarpetaTemporal tmp;
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app(entorno);
    auto config = std::make_shared<ConfigActualizador>(config_compilada());
    config->carpeta_instalacion = tmp.ruta();
    config->tipo_paquete = "tar";
    config->endpoint = "http://descargas.tinda.app/desktop/linux/latest.json";
    app.estado().registrar(config);
    EXPECT_EQ(buscar_e_instalar(app).error(), "sin fábrica de clientes HTTP");

    std::vector<plataforma::OpcionesHttp> pedidas;
    app.estado().registrar(std::make_shared<plataforma::FabricaClienteHttp>(
        [&pedidas, sin_red = falsa::fabrica_sin_red()](const plataforma::OpcionesHttp& o) {
            pedidas.push_back(o);
            return sin_red(o);
        }));
    // Con cliente, el error es ya el de la dirección.
    EXPECT_EQ(buscar_e_instalar(app).error(),
              "la dirección del manifiesto no es https: " + config->endpoint);
    ASSERT_EQ(pedidas.size(), 1u);
    EXPECT_TRUE(pedidas[0].solo_https);
    EXPECT_EQ(pedidas[0].tamano_maximo, tamano_maximo_paquete);
}

TEST(Actualizador, ElArranqueEmpiezaLaTareaSinTocarNada) {
    prueba::EscenaArmazon e;
    ASSERT_TRUE(aplicacion::preparar(e.app));
    // Desde el árbol de compilación: error registrado antes de cualquier red.
    prueba::CapturaRegistro cap;
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(cap.avisos(), std::vector<std::string>{
                                "actualizador: se sigue con la versión instalada: el programa no "
                                "corre desde una instalación empaquetada"});
}

} // namespace
} // namespace tinda::actualizador
