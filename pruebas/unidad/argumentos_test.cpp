#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nucleo/puente/argumentos.hpp"

namespace tinda::puente {
namespace {

using nlohmann::json;

TEST(Argumentos, Decodificacion) {
    struct Caso {
        Clase clase;
        const char* argumentos; // objeto JSON con la clave "x"
        bool vale;
    };
    const Caso casos[] = {
        {Clase::Cadena, R"({"x": "hola"})", true},
        {Clase::Cadena, R"({"x": ""})", true},
        {Clase::Cadena, R"({})", false},
        {Clase::Cadena, R"({"x": null})", false},
        {Clase::Cadena, R"({"x": 1})", false},
        {Clase::Cadena, R"({"X": "mayúscula"})", false},
        {Clase::Booleano, R"({"x": false})", true},
        {Clase::Booleano, R"({"x": 0})", false},
        {Clase::Booleano, R"({"x": "true"})", false},
        {Clase::Entero, R"({"x": -1})", true},
        {Clase::Entero, R"({"x": 9223372036854775807})", true},
        {Clase::Entero, R"({"x": -9223372036854775808})", true},
        {Clase::Entero, R"({"x": 9223372036854775808})", false}, // valor no válido
        {Clase::Entero, R"({"x": 3.5})", false},                 // tipo equivocado
        {Clase::Entero, R"({"x": 3.0})", false},
        {Clase::Entero, R"({"x": 1e3})", false},
        {Clase::Entero, R"({"x": "3"})", false},
        {Clase::Entero, R"({"x": null})", false},
        {Clase::EnteroOpcional, R"({"x": null})", true},
        {Clase::EnteroOpcional, R"({})", true},
        {Clase::EnteroOpcional, R"({"x": 50})", true},
        {Clase::EnteroOpcional, R"({"x": 0.5})", false},
        {Clase::BooleanoOpcional, R"({"x": null})", true},
        {Clase::BooleanoOpcional, R"({"x": "no"})", false},
        {Clase::CadenaOpcional, R"({})", true},
        {Clase::CadenaOpcional, R"({"x": []})", false},
        {Clase::NoNegativoOpcional, R"({"x": 0})", true},
        {Clase::NoNegativoOpcional, R"({"x": 18446744073709551615})", true},
        {Clase::NoNegativoOpcional, R"({"x": -5})", false},
        {Clase::NoNegativoOpcional, R"({"x": 1.5})", false},
        {Clase::NoNegativoOpcional, R"({"x": null})", true},
    };
    for (const auto& c : casos) {
        auto r = decodificar("tinda_prueba", {{"x", c.clase}}, json::parse(c.argumentos));
        EXPECT_EQ(r.has_value(), c.vale) << c.argumentos;
    }
}

TEST(Argumentos, ElPrimeroQueFallaNombraClaveYComando) {
    const std::vector<Parametro> vidrio = {{"activo", Clase::Booleano},
                                           {"intensidad", Clase::EnteroOpcional}};
    auto r = decodificar("tinda_vidrio", vidrio, json::parse(R"({"intensidad": 50})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "argumento `activo` no válido para el comando `tinda_vidrio`: falta");

    r = decodificar("tinda_vidrio", vidrio, json::parse(R"({"activo": 1, "intensidad": 0.5})"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("`activo`"), std::string::npos) << "se informa el primero";

    r = decodificar("tinda_vidrio", vidrio, json::parse(R"({"activo": true, "otra": 1})"));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].booleano, true);
    EXPECT_FALSE((*r)[1].entero.has_value());

    // Un cuerpo que no es un objeto es como un objeto vacío.
    EXPECT_TRUE(decodificar("tinda_version", {}, json::parse("[1]")));
    EXPECT_FALSE(decodificar("tinda_tema", {{"oscuro", Clase::Booleano}}, json::parse("[1]")));
}

TEST(Argumentos, UrlValida) {
    struct Caso {
        std::string texto;
        const char* normalizada; // nullptr = url_no_valida
    };
    const std::string larga = "https://a.example/" + std::string(4096 - 18, 'x');
    const Caso casos[] = {
        {"https://chat.example.com", "https://chat.example.com/"},
        {"HTTP://Chat.Example.COM/a?b#c", "http://chat.example.com/a?b#c"},
        {"https://ana@chat.example.com/", nullptr},
        {"https://ana:clave@chat.example.com/", nullptr},
        {"mailto:ana@example.com", nullptr},
        {"tinda://t/a/c/b", nullptr},
        {"file:///etc/passwd", nullptr},
        {"/relativa", nullptr},
        {"no es una url", nullptr},
        {larga, larga.c_str()},
        {larga + "x", nullptr},
    };
    for (const auto& c : casos) {
        auto r = url_valida(c.texto);
        if (c.normalizada == nullptr) {
            EXPECT_FALSE(r) << c.texto;
            if (!r) {
                EXPECT_EQ(codigo(r.error()), "url_no_valida");
            }
        } else {
            ASSERT_TRUE(r) << c.texto;
            EXPECT_EQ(r->href(), c.normalizada);
        }
    }
}

} // namespace
} // namespace tinda::puente
