#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "nucleo/ajustes/ajustes.hpp"

namespace tinda::ajustes {
namespace {

namespace fs = std::filesystem;
using prueba::CapturaRegistro;
using prueba::CarpetaTemporal;

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void escribir(const fs::path& p, const std::string& s) {
    std::ofstream f(p, std::ios::binary);
    f << s;
}

bool iguales(const Ajustes& a, const Ajustes& b) {
    return a.vidrio == b.vidrio && a.intensidad == b.intensidad && a.ventana == b.ventana &&
           a.zoom == b.zoom;
}

TEST(Ajustes, FormatoDeEscrituraExacto) {
    Ajustes a;
    a.ventana = std::array<double, 2>{1280.0, 800.0};
    EXPECT_EQ(escribir_ajustes(a), "{\n"
                                   "  \"vidrio\": true,\n"
                                   "  \"intensidad\": 70,\n"
                                   "  \"ventana\": [\n"
                                   "    1280.0,\n"
                                   "    800.0\n"
                                   "  ],\n"
                                   "  \"zoom\": 1.0\n"
                                   "}");

    Ajustes b;
    b.vidrio = false;
    b.intensidad = 0;
    b.zoom = 1.1;
    EXPECT_EQ(escribir_ajustes(b), "{\n  \"vidrio\": false,\n  \"intensidad\": 0,\n"
                                   "  \"ventana\": null,\n  \"zoom\": 1.1\n}");

    b.zoom = std::numeric_limits<double>::quiet_NaN();
    b.ventana = std::array<double, 2>{std::numeric_limits<double>::infinity(), 0.5};
    EXPECT_EQ(escribir_ajustes(b),
              "{\n  \"vidrio\": false,\n  \"intensidad\": 0,\n"
              "  \"ventana\": [\n    null,\n    0.5\n  ],\n  \"zoom\": null\n}");
}

TEST(Ajustes, LoEscritoSeReleeIgual) {
    for (double z : {0.1 + 0.2, 1e-7, 1e21, 123456789.125, -0.0, 2.0, 0.5}) {
        Ajustes a;
        a.zoom = z;
        a.intensidad = 255;
        a.ventana = std::array<double, 2>{z, 721.0};
        auto r = leer_ajustes(escribir_ajustes(a));
        ASSERT_TRUE(r) << z << ": " << r.error();
        EXPECT_TRUE(iguales(*r, a)) << escribir_ajustes(a);
        EXPECT_EQ(std::signbit(r->zoom), std::signbit(z));
    }
}

struct CasoLectura {
    const char* texto;
    bool danado;
    Ajustes esperado;
};

TEST(Ajustes, ReglasDeLectura) {
    auto con = [](auto f) {
        Ajustes a;
        f(a);
        return a;
    };
    const CasoLectura casos[] = {
        {R"({ "zoom": 1.5 })", false, con([](Ajustes& a) { a.zoom = 1.5; })},
        {R"({"zoom": 2})", false, con([](Ajustes& a) { a.zoom = 2.0; })},
        {R"({"ventana": [1000, 700]})", false, con([](Ajustes& a) {
             a.ventana = std::array<double, 2>{1000.0, 700.0};
         })},
        {R"({"ventana": null, "intensidad": 0, "vidrio": false})", false, con([](Ajustes& a) {
             a.intensidad = 0;
             a.vidrio = false;
         })},
        {R"({"otra": {"a": [1, -2.5e3, {"b": null}], "c": "\u00e9\"x"}, "vidrio": false})", false,
         con([](Ajustes& a) { a.vidrio = false; })},
        {"  {}\n\n", false, Ajustes{}},
        {"", true, {}},
        {"   ", true, {}},
        {R"({"intensidad": 300})", true, {}},
        {R"({"intensidad": -1})", true, {}},
        {R"({"intensidad": 70.5})", true, {}},
        {R"({"intensidad": 70.0})", true, {}},
        {R"({"ventana": [1000]})", true, {}},
        {R"({"ventana": [1, 2, 3]})", true, {}},
        {R"({"ventana": ["1", 2]})", true, {}},
        {R"({"ventana": 5})", true, {}},
        {R"({"zoom": null})", true, {}},
        {R"({"zoom": 1e400})", true, {}},
        {R"({"vidrio": "true"})", true, {}},
        {R"({"vidrio": 1})", true, {}},
        {R"({"vidrio": true, "vidrio": false})", true, {}},
        {R"({"zoom": 1.5} x)", true, {}},
        {R"({"zoom": 1.5}{})", true, {}},
        {R"({"vidrio": tr)", true, {}},
        {R"({"zoom": 1.5,})", true, {}},
        {R"({"zoom": 01})", true, {}},
        {R"([])", true, {}},
        {R"(null)", true, {}},
        {"{\"a\": \"\x01\"}", true, {}},
        {R"({"a": "\ud800"})", true, {}},
        // Solo cuentan las claves del primer nivel; lo de dentro de otra clave se ignora.
        {R"({"otra": {"vidrio": 1, "a": 1, "a": 2}, "vidrio": false})", false,
         con([](Ajustes& a) { a.vidrio = false; })},
        {R"({"intensidad": -0, "zoom": -1})", false, con([](Ajustes& a) {
             a.intensidad = 0;
             a.zoom = -1.0;
         })},
        {R"({"intensidad": 18446744073709551616})", true, {}},
        {R"({"ventana": [[1000], 700]})", true, {}},
        {R"({"zoom": 1e-400})", true, {}},
        {"\xEF\xBB\xBF{}", true, {}},
    };
    for (const auto& c : casos) {
        auto r = leer_ajustes(c.texto);
        EXPECT_EQ(!r, c.danado) << c.texto;
        if (r && !c.danado) {
            EXPECT_TRUE(iguales(*r, c.esperado)) << c.texto;
        }
    }
}

// El aviso dice qué falla y dónde: la línea y la columna del valor, de la clave repetida o
// del carácter que sobra o falta.
TEST(Ajustes, MensajeDelAnalizadorConPosicion) {
    const std::pair<std::string, std::string> casos[] = {
        {"{\n  \"vidrio\": true,\n  \"vidrio\": false\n}",
         "la clave «vidrio» está repetida (línea 3, columna 3)"},
        {"{\"intensidad\": 300}",
         "«intensidad» debe ser un entero de 0 a 255, no el número 300 (línea 1, columna 16)"},
        {"{\"intensidad\": 70.0}",
         "«intensidad» debe ser un entero de 0 a 255, no el número 70.0 (línea 1, columna 16)"},
        {"{\"vidrio\": \"true\"}",
         "«vidrio» debe ser true o false, no una cadena (línea 1, columna 12)"},
        {"{\"zoom\": null}", "«zoom» debe ser un número, no null (línea 1, columna 10)"},
        {"{\n  \"ventana\": [\n    1000,\n    \"700\"\n  ]\n}",
         "«ventana» debe ser null o una lista de dos números, no una lista "
         "(línea 2, columna 14)"},
        // Una clave del primer nivel dentro de otro valor no cuenta como repetida ni se lee.
        {"{\"otra\": {\"vidrio\": 1}, \"vidrio\": 2}",
         "«vidrio» debe ser true o false, no el número 2 (línea 1, columna 35)"},
        {"{\"zoom\":\n 1e400}", "número fuera de rango (línea 2, columna 2)"},
        {"{\"x\": [1e-400]}", "número fuera de rango (línea 1, columna 8)"},
        {"{\"zoom\": 1.5} x", "texto de más tras el objeto (línea 1, columna 15)"},
        {"{\"vidrio\": tr", "el texto acaba antes de tiempo (línea 1, columna 13)"},
        {"{\"zoom\": 1.5,}", "no es JSON válido (línea 1, columna 14)"},
        {"\xEF\xBB\xBF{}", "no es JSON válido (línea 1, columna 1)"},
        {std::string("{}\0{\"zoom\": x", 14), "no es JSON válido (línea 1, columna 3)"},
        {"\n [1, 2]", "se esperaba un objeto, no una lista (línea 2, columna 2)"},
        {"  \n", "está vacío"},
        {"{\"x\": " + std::string(65, '[') + std::string(65, ']') + "}",
         "está anidado en más de 64 niveles (línea 1, columna 70)"},
    };
    for (const auto& [texto, mensaje] : casos) {
        auto r = leer_ajustes(texto);
        ASSERT_FALSE(r) << texto;
        EXPECT_EQ(r.error(), mensaje) << texto;
    }

    // Anidar sin fin no agota la pila: es un error más.
    EXPECT_FALSE(leer_ajustes("{\"x\": " + std::string(100000, '[') + "}"));
}

TEST(Ajustes, CargarNuncaFalla) {
    CarpetaTemporal tmp;
    const auto ruta = tmp.ruta() / "ajustes.json";
    {
        CapturaRegistro cap;
        EXPECT_TRUE(iguales(cargar_ajustes(std::nullopt), Ajustes{}));
        EXPECT_TRUE(iguales(cargar_ajustes(ruta), Ajustes{})); // no existe
        escribir(ruta, "{\"zoom\": 1.5, \"x\": \"\xff\"}");    // no es UTF-8
        EXPECT_TRUE(iguales(cargar_ajustes(ruta), Ajustes{}));
        EXPECT_TRUE(cap.avisos().empty());
    }
    {
        CapturaRegistro cap;
        escribir(ruta, "");
        EXPECT_TRUE(iguales(cargar_ajustes(ruta), Ajustes{}));
        escribir(ruta, "{\"vidrio\": false, \"intensidad\": 300}");
        EXPECT_TRUE(iguales(cargar_ajustes(ruta), Ajustes{}));
        auto avisos = cap.avisos();
        ASSERT_EQ(avisos.size(), 2u);
        EXPECT_EQ(avisos[0], "ajustes dañados, se usan los de por defecto: está vacío");
        EXPECT_EQ(avisos[1], "ajustes dañados, se usan los de por defecto: «intensidad» debe ser "
                             "un entero de 0 a 255, no el número 300 (línea 1, columna 33)");
        auto lineas = cap.lineas();
        EXPECT_EQ(lineas[0].objetivo, "tinda_lib");
        // Cargar no escribe nada: el archivo dañado sigue igual.
        EXPECT_EQ(leer(ruta), "{\"vidrio\": false, \"intensidad\": 300}");
    }
}

// Lo que no es un archivo normal y pequeño no se carga: ni una FIFO (open() se quedaba esperando
// para siempre y el programa no llegaba a abrir la ventana), ni uno disperso de 3 GiB (se leía
// entero), ni un enlace o una carpeta. Defecto y aviso; al guardar, un archivo bueno en su sitio.
TEST(Ajustes, LoQueNoEsUnArchivoNormalYPequenoEstaDanado) {
    Ajustes guardados;
    guardados.zoom = 1.5;
    const std::pair<std::string, std::function<void(const fs::path&)>> casos[] = {
        {"no es un archivo normal", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"ocupa más de " + std::to_string(tamano_maximo_ajustes) + " bytes",
         [&](const fs::path& p) {
             escribir(p, escribir_ajustes(guardados));
             fs::resize_file(p, 3ull << 30);
         }},
        {"es un enlace simbólico",
         [&](const fs::path& p) {
             escribir(p.string() + ".real", escribir_ajustes(guardados));
             fs::create_symlink(p.string() + ".real", p);
         }},
        {"no es un archivo normal", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& [motivo, preparar] : casos) {
        CarpetaTemporal tmp;
        const auto ruta = tmp.ruta() / "ajustes.json";
        preparar(ruta);
        CapturaRegistro cap;
        EXPECT_TRUE(iguales(cargar_ajustes(ruta), Ajustes{})) << motivo;
        ASSERT_EQ(cap.avisos().size(), 1u) << motivo;
        EXPECT_EQ(cap.avisos()[0], "ajustes dañados, se usan los de por defecto: " + motivo);
        if (fs::is_directory(ruta))
            continue;
        ASSERT_TRUE(guardar_ajustes(ruta, guardados)) << motivo;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ruta))) << motivo;
        EXPECT_TRUE(iguales(cargar_ajustes(ruta), guardados)) << motivo;
    }
}

TEST(Ajustes, GuardarCreaLaCarpetaYReemplazaEntero) {
    CarpetaTemporal tmp;
    const auto ruta = tmp.ruta() / "a" / "b" / "ajustes.json";
    Ajustes a;
    a.zoom = 1.25;
    ASSERT_TRUE(guardar_ajustes(ruta, a));
    EXPECT_EQ(leer(ruta), escribir_ajustes(a));
    EXPECT_EQ(fs::status(ruta).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    a.ventana = std::array<double, 2>{1000.0, 700.0};
    ASSERT_TRUE(guardar_ajustes(ruta, a));
    EXPECT_TRUE(iguales(cargar_ajustes(ruta), a));
    // Sin temporales olvidados.
    EXPECT_EQ(std::distance(fs::directory_iterator(ruta.parent_path()), fs::directory_iterator{}),
              1);
}

TEST(Ajustes, ErroresAlGuardar) {
    EXPECT_EQ(guardar_ajustes(std::nullopt, Ajustes{}).error(), "sin_carpeta_de_ajustes");

    CarpetaTemporal tmp;
    escribir(tmp.ruta() / "archivo", "x");
    auto r = guardar_ajustes(tmp.ruta() / "archivo" / "ajustes.json", Ajustes{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// Una escritura que falla a mitad (aquí por el límite de tamaño de archivo del proceso)
// deja el archivo anterior intacto.
TEST(Ajustes, UnFalloAMitadNoDanaElArchivo) {
    CarpetaTemporal tmp;
    const auto ruta = tmp.ruta() / "ajustes.json";
    Ajustes viejo;
    viejo.zoom = 0.75;
    ASSERT_TRUE(guardar_ajustes(ruta, viejo));
    const auto antes = leer(ruta);

    pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{20, 20};
        setrlimit(RLIMIT_FSIZE, &lim);
        Ajustes nuevo;
        nuevo.ventana = std::array<double, 2>{1500.0, 900.0};
        auto r = guardar_ajustes(ruta, nuevo);
        _exit(r ? 1 : 0);
    }
    int estado = 0;
    waitpid(hijo, &estado, 0);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0) << "la escritura debía fallar";
    EXPECT_EQ(leer(ruta), antes);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.ruta()), fs::directory_iterator{}), 1);
}

TEST(Ajustes, EstadoConCerrojosSeparados) {
    Ajustes a;
    a.zoom = 1.5;
    EstadoAjustes estado(a);
    EXPECT_EQ(*estado.vidrio_actual.copia(), "ninguno");
    {
        auto g = bloquear_ajustes(estado);
        // El otro cerrojo se puede tomar a la vez: son independientes.
        auto v = estado.vidrio_actual.bloquear();
        *v = "clasico";
        g->vidrio = false;
    }
    EXPECT_EQ(*estado.vidrio_actual.copia(), "clasico");
    EXPECT_FALSE(estado.ajustes.copia()->vidrio);
}

TEST(Ajustes, CerrojoRoto) {
    EstadoAjustes estado(Ajustes{});
    try {
        estado.ajustes.con([](Ajustes& a) {
            a.zoom = 3.0;
            throw std::runtime_error("fallo con el cerrojo tomado");
        });
    } catch (const std::runtime_error&) {
    }
    // Los lectores caen a los valores por defecto, los escritores lo ven roto.
    EXPECT_FALSE(estado.ajustes.copia().has_value());
    EXPECT_TRUE(estado.ajustes.bloquear().roto());
    // El otro cerrojo no se ve afectado.
    EXPECT_TRUE(estado.vidrio_actual.copia().has_value());
    EXPECT_EXIT(bloquear_ajustes(estado), testing::ExitedWithCode(1), "ajustes envenenados");
}

} // namespace
} // namespace tinda::ajustes
