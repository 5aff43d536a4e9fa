#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "carpeta_temporal.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/json.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "permisos_prueba.hpp"

namespace tinda {
namespace {

namespace fs = std::filesystem;

using prueba::modo;
using prueba::Umask;

TEST(Texto, Utf8) {
    EXPECT_TRUE(es_utf8_valido("hola ñ € 𝄞"));
    for (const char* malo :
         {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"})
        EXPECT_FALSE(es_utf8_valido(malo)) << malo;
    EXPECT_EQ(sustituir("{marca} {v} y {v}", "v", "0.4.2"), "{marca} 0.4.2 y 0.4.2");
}

// La cadena JSON en ASCII es byte a byte la de nlohmann con "replace": un U+FFFD por cada
// tramo mal formado (hasta el byte que no podía seguir, que se vuelve a leer).
TEST(Texto, CadenaJsonComoNlohmann) {
    const struct {
        const char* entrada;
        const char* esperada;
    } casos[] = {
        {"a\"\\/\b\f\n\r\t\x01\x7f", R"("a\"\\/\b\f\n\r\t\u0001\u007f")"},
        {"\xc3\xb1\xe2\x82\xac\xf0\x9d\x84\x9e", R"("\u00f1\u20ac\ud834\udd1e")"},
        {"\xe2\x82", R"("\ufffd")"},
        {"\xe2\x82"
         "A",
         R"("\ufffdA")"},
        {"\xf0\x9d\x84"
         "\xc3\xb1",
         R"("\ufffd\u00f1")"},
        {"\xe0\x80", R"("\ufffd\ufffd")"},           // E0 no sigue con 80
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"}, // sustituto
        {"\xc0\xa0\xff\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"\xf4\x8f\xbf", R"("\ufffd")"},
    };
    for (const auto& c : casos) {
        std::string salida;
        agregar_cadena_json(salida, c.entrada);
        EXPECT_EQ(salida, c.esperada) << c.entrada;
        EXPECT_EQ(salida, nlohmann::json(std::string(c.entrada))
                              .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace))
            << c.entrada;
    }
}

TEST(Texto, CodificarUtf8EnLosLimitesDeLargo) {
    const struct {
        char32_t punto;
        const char* bytes;
    } casos[] = {
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xFFFD, "\xef\xbf\xbd"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : casos) {
        std::string salida = "x";
        agregar_utf8(salida, c.punto);
        EXPECT_EQ(salida, std::string("x") + c.bytes) << std::hex << static_cast<unsigned>(c.punto);
        EXPECT_EQ(a_utf32(c.bytes), std::u32string(1, c.punto))
            << std::hex << static_cast<unsigned>(c.punto);
    }
}

// Un U+FFFD por tramo mal formado, con los mismos cortes que la cadena JSON (y que el
// decodificador del estándar Encoding): el byte que no podía seguir se vuelve a leer.
TEST(Texto, DecodificarConReemplazo) {
    const struct {
        const char* entrada;
        std::u32string esperado;
    } casos[] = {
        {"a\xc3\xb1\xe2\x82\xac\xf0\x9d\x84\x9e", U"a\u00f1\u20ac\U0001d11e"},
        {"\xe2\x82", U"\ufffd"},
        {"\xe2\x82"
         "A",
         U"\ufffdA"},
        {"\xf0\x9d\x84"
         "\xc3\xb1",
         U"\ufffd\u00f1"},
        {"\xe0\x80", U"\ufffd\ufffd"},
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
        {"\xc0\xa0\xff\x80", U"\ufffd\ufffd\ufffd\ufffd"},
        {"\xf4\x8f\xbf", U"\ufffd"},
        {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
        {"a\xe2\x82\xe2\x82\xac", U"a\ufffd\u20ac"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(a_utf32(c.entrada), c.esperado) << c.entrada;
        std::string utf8;
        for (char32_t cp : c.esperado)
            agregar_utf8(utf8, cp);
        EXPECT_EQ(sanear_utf8(c.entrada), utf8) << c.entrada;
        EXPECT_TRUE(es_utf8_valido(utf8)) << c.entrada;
    }
}

TEST(Registro, ArchivoRotativoDe40000Bytes) {
    prueba::CarpetaTemporal tmp;
    ASSERT_TRUE(registro::iniciar(tmp.ruta() / "logs"));
    const std::string relleno(200, 'x');
    registro::salida_estandar(false);
    for (int i = 0; i < 600; ++i)
        registro::info(registro::descargas_gestor, relleno);
    registro::info(registro::lib, "fin");
    registro::vaciar();
    registro::salida_estandar(true);
    const auto actual = tmp.ruta() / "logs" / "tinda.log";
    const auto anterior = tmp.ruta() / "logs" / "tinda.1.log";
    ASSERT_TRUE(fs::exists(actual));
    ASSERT_TRUE(fs::exists(anterior));
    EXPECT_LE(fs::file_size(actual), registro::tamano_maximo_archivo);
    EXPECT_LE(fs::file_size(anterior), registro::tamano_maximo_archivo);
    EXPECT_FALSE(fs::exists(tmp.ruta() / "logs" / "tinda.2.log"));

    std::ifstream f(actual);
    std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(todo.find("[tinda_lib::descargas_gestor] " + relleno), std::string::npos);
    EXPECT_NE(todo.find("[info] [tinda_lib] fin"), std::string::npos);
    // Sin archivo de nuevo para no escribir en una carpeta que se va a borrar.
    ASSERT_TRUE(registro::iniciar(std::nullopt));
}

TEST(Registro, CarpetaYArchivosSoloDelUsuario) {
    Umask u(022);
    prueba::CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "logs";
    // Lo que dejó una versión anterior: todo legible por cualquiera.
    fs::create_directories(carpeta);
    fs::permissions(carpeta, fs::perms(0755));
    std::ofstream(carpeta / "tinda.1.log") << "viejo\n";
    fs::permissions(carpeta / "tinda.1.log", fs::perms(0644));
    ASSERT_TRUE(registro::iniciar(carpeta));
    registro::salida_estandar(false);
    EXPECT_EQ(modo(carpeta), 0700u);
    EXPECT_EQ(modo(carpeta / "tinda.log"), 0600u);
    EXPECT_EQ(modo(carpeta / "tinda.1.log"), 0600u);
    // Al rotar, el archivo nuevo nace igual de cerrado.
    const std::string relleno(200, 'x');
    for (int i = 0; i < 400; ++i)
        registro::info(registro::lib, relleno);
    registro::vaciar();
    registro::salida_estandar(true);
    EXPECT_EQ(modo(carpeta / "tinda.log"), 0600u);
    EXPECT_EQ(modo(carpeta / "tinda.1.log"), 0600u);
    EXPECT_NE(leer_archivo(carpeta / "tinda.1.log"), "viejo\n") << "no rotó";
    ASSERT_TRUE(registro::iniciar(std::nullopt));

    // Una carpeta de registros de otro no se usa, tampoco a través de un enlace. Dar una
    // carpeta a otro solo lo puede root.
    fs::create_directories(tmp.ruta() / "ajena");
    fs::create_directory_symlink(tmp.ruta() / "ajena", tmp.ruta() / "enlace");
    if (::chown((tmp.ruta() / "ajena").c_str(), ::geteuid() + 1, ::getegid()) == 0) {
        EXPECT_FALSE(registro::iniciar(tmp.ruta() / "ajena"));
        EXPECT_FALSE(registro::iniciar(tmp.ruta() / "enlace"));
        EXPECT_EQ(modo(tmp.ruta() / "ajena") & 077, 055u) << "no se toca lo ajeno";
    }
    ASSERT_TRUE(registro::iniciar(std::nullopt));
}

TEST(Json, DeFueraSinExcepcionesNiPilaSinFin) {
    const std::string hondo(500000, '[');
    struct Caso {
        std::string texto;
        bool admitido;
    };
    const Caso casos[] = {
        {R"({"a": [1, {"b": "x"}]})", true},
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), false},
        // Los corchetes dentro de cadenas, también tras un escape, no anidan.
        {"[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", true},
        {hondo + std::string(500000, ']'), false},
        {hondo, false},
        {"{\"a\": " + hondo, false},
        {"", false},
        {"{\"a\": 1", false},
        {"[1e99999]", false},
        {"\"\xff\"", false},
        {"[1, 2] x", false},
    };
    for (const auto& c : casos) {
        auto j = analizar_json(c.texto);
        EXPECT_EQ(static_cast<bool>(j), c.admitido) << c.texto.substr(0, 80);
    }
    EXPECT_NE(analizar_json(hondo).error().find("anidado en exceso"), std::string::npos);
}

// Lo que cualquiera pudo dejar donde el programa lee: nunca se queda esperando (una FIFO sin
// escritor bloquea open() para siempre), nunca lee de más (un archivo disperso de 3 GiB, uno de
// /proc que crece al leerlo) y cada rechazo dice por qué.
TEST(Archivos, LeerSoloUnArchivoNormalHastaElTope) {
    prueba::CarpetaTemporal tmp;
    const auto r = tmp.ruta();
    std::ofstream(r / "normal") << "hola";
    std::ofstream(r / "justo") << std::string(16, 'x');
    ASSERT_EQ(::mkfifo((r / "fifo").c_str(), 0600), 0);
    fs::create_symlink(r / "normal", r / "enlace");
    fs::create_symlink(r / "fifo", r / "enlace_fifo");
    fs::create_symlink("/dev/zero", r / "cero");
    fs::create_directory(r / "carpeta");
    std::ofstream(r / "grande").close();
    fs::resize_file(r / "grande", 3ull << 30);

    using E = EnlaceFinal;
    struct Caso {
        fs::path ruta;
        E enlace;
        std::optional<std::string> contenido; // lo leído, si se lee
        const char* motivo;                   // el fallo, si no
    };
    const Caso casos[] = {
        {r / "normal", E::Rechazar, "hola", nullptr},
        {r / "justo", E::Rechazar, std::string(16, 'x'), nullptr},
        {r / "enlace", E::Seguir, "hola", nullptr},
        // No existe, ni él ni su carpeta: no es un daño.
        {r / "no_existe", E::Rechazar, std::nullopt, nullptr},
        {r / "normal" / "dentro", E::Rechazar, std::nullopt, nullptr},
        {r / "fifo", E::Rechazar, std::nullopt, "no es un archivo normal"},
        {r / "fifo", E::Seguir, std::nullopt, "no es un archivo normal"},
        {r / "enlace_fifo", E::Seguir, std::nullopt, "no es un archivo normal"},
        {r / "cero", E::Seguir, std::nullopt, "no es un archivo normal"},
        {r / "carpeta", E::Rechazar, std::nullopt, "no es un archivo normal"},
        {r / "enlace", E::Rechazar, std::nullopt, "es un enlace simbólico"},
        {r / "cero", E::Rechazar, std::nullopt, "es un enlace simbólico"},
        {r / "grande", E::Rechazar, std::nullopt, "ocupa más de 16 bytes"},
        // Dice 0 bytes y da más al leerlo.
        {"/proc/self/maps", E::Rechazar, std::nullopt, "ocupa más de 16 bytes"},
    };
    for (const auto& c : casos) {
        const auto leido = leer_archivo(c.ruta, 16, c.enlace);
        const auto abierto = abrir_para_leer(c.ruta, 16, c.enlace);
        if (c.motivo != nullptr) {
            ASSERT_FALSE(leido) << c.ruta;
            EXPECT_EQ(leido.error(), c.motivo) << c.ruta;
            if (c.ruta != "/proc/self/maps") {
                ASSERT_FALSE(abierto) << c.ruta;
                EXPECT_EQ(abierto.error(), c.motivo) << c.ruta;
            }
        } else {
            ASSERT_TRUE(leido) << c.ruta << ": " << leido.error();
            EXPECT_EQ(*leido, c.contenido) << c.ruta;
            EXPECT_EQ(static_cast<bool>(abierto), c.contenido.has_value()) << c.ruta;
        }
    }
}

TEST(Registro, UrlsSinConsultaNiFragmento) {
    const std::pair<const char*, const char*> casos[] = {
        {"https://ej.com/ruta/a?codigo=secreto#x", "https://ej.com/ruta/a?…"},
        {"https://ej.com/ruta/a", "https://ej.com/ruta/a"},
        {"https://ej.com/a#solo-fragmento", "https://ej.com/a?…"},
        {"https://usuario:clave@ej.com:8443/a?t=1", "https://ej.com:8443/a?…"},
        {"HTTP://EJ.com", "http://ej.com/"},
        {"tinda://auth/apple?apple=k", "tinda://auth/apple?…"},
        {"file:///home/ana/a b.pdf?x", "file:///home/ana/a%20b.pdf?…"},
        {"data:text/html;base64,PHNjcmlwdD4=", "data:…"},
        {"mailto:ana@ej.com?subject=hola", "mailto:…"},
        {"javascript:alert(document.cookie)", "javascript:…"},
        {"about:blank", "about:blank"},
        {"about:blank?x", "about:…"},
        // Lo que no es una URL (una ruta de la web, algo roto) se corta igual.
        {"/t/a/c?codigo=1", "/t/a/c?…"},
        {"no es\nuna url?x=1", "no es%0Auna url?…"},
        {"", ""},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(url_para_registro(entrada), esperado) << entrada;
}

// Lo registrado lleva textos de fuera (un id de acción del bus, un nombre de archivo): ninguno
// parte la línea ni manda secuencias al terminal; el resto del texto, UTF-8 incluido, igual.
TEST(Registro, SinCaracteresDeControl) {
    const std::pair<std::string, std::string> casos[] = {
        {"acción «ñ» € 𝄞", "acción «ñ» € 𝄞"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("nulo\0y", 6), "nulo\\x00y"},
        {"\x1b[31mrojo\x7f", "\\x1B[31mrojo\\x7F"},
        {"c1 \xc2\x85 \xc2\x9b fin \xc2\xa0", "c1 \\u0085 \\u009B fin \xc2\xa0"},
        {"ls \xe2\x80\xa8 ps \xe2\x80\xa9 \xe2\x80\xa6", "ls \\u2028 ps \\u2029 …"},
        {"corto \xc2", "corto \xc2"},
        {"ya escapado \\n", "ya escapado \\n"},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(registro::sin_controles(entrada), esperado) << entrada;

    // En el archivo: una línea por mensaje.
    prueba::CarpetaTemporal tmp;
    ASSERT_TRUE(registro::iniciar(tmp.ruta() / "logs"));
    registro::salida_estandar(false);
    registro::aviso(registro::menu,
                    "desconocida: x\n[2026-01-01 00:00:00.000] [info] [tinda_lib] falsa");
    registro::vaciar();
    registro::salida_estandar(true);
    std::ifstream f(tmp.ruta() / "logs" / "tinda.log");
    std::vector<std::string> lineas;
    for (std::string l; std::getline(f, l);)
        lineas.push_back(l);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find("[warning] [tinda_lib::menu] desconocida: x\\n[2026-01-01"),
              std::string::npos)
        << lineas[0];
    ASSERT_TRUE(registro::iniciar(std::nullopt));
}

} // namespace
} // namespace tinda
