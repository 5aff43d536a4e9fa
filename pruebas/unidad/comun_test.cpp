#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "carpeta_temporal.hpp"
#include "entorno_prueba.hpp"
#include "nucleo/comun/carpetas.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda {
namespace {

namespace fs = std::filesystem;

using prueba::entorno;

TEST(Carpetas, XdgConRespaldoEnHome) {
    struct Caso {
        std::map<std::string, std::string> vars;
        const char* configuracion;
        const char* registros;
    };
    const Caso casos[] = {
        {{{"HOME", "/home/ana"}}, "/home/ana/.config/id.x", "/home/ana/.local/state/id.x"},
        {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
         "/c/id.x", "/s/id.x"},
        // Una ruta relativa o vacía en la variable se ignora.
        {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", ""}},
         "/home/ana/.config/id.x", "/home/ana/.local/state/id.x"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(carpeta_configuracion(entorno(c.vars), "id.x"), fs::path(c.configuracion));
        EXPECT_EQ(carpeta_registros(entorno(c.vars), "id.x"), fs::path(c.registros));
    }
    // Sin HOME se acude a la base de usuarios, que siempre da una ruta absoluta.
    auto sin_home = carpeta_personal(entorno({}));
    ASSERT_TRUE(sin_home);
    EXPECT_TRUE(sin_home->is_absolute());
}

TEST(Texto, Utf8) {
    EXPECT_TRUE(es_utf8_valido("hola ñ € 𝄞"));
    for (const char* malo : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
                             "\x80"})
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
        {"\xe2\x82" "A", R"("\ufffdA")"},
        {"\xf0\x9d\x84" "\xc3\xb1", R"("\ufffd\u00f1")"},
        {"\xe0\x80", R"("\ufffd\ufffd")"},         // E0 no sigue con 80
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

} // namespace
} // namespace tinda
