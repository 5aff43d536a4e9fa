#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "nucleo/avisos/texto_avisos.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda::avisos {
namespace {

const std::string elipsis = "\xE2\x80\xA6";
const std::string enie = "\xC3\xB1";

std::string repetir(const std::string& s, std::size_t veces) {
    std::string r;
    for (std::size_t i = 0; i < veces; ++i)
        r += s;
    return r;
}

TEST(TextoAvisos, Destino) {
    struct Caso {
        std::string destino;
        bool valido;
    };
    const Caso casos[] = {
        {"/t/", true},
        {"/t/7/c/9/mensaje/3", true},
        {"/t/a.b/c?x=1#y", true},
        {"/t/\xC3\xB1/\xF0\x9F\x98\x80", true},
        {"/t/" + std::string(509, 'a'), true},
        {"/t/" + std::string(510, 'a'), false},
        {"/t", false},
        {"", false},
        {"t/a", false},
        {"/T/a", false},
        {"/c/a", false},
        {"//t/a", false},
        {"https://x/t/a", false},
        {"/t/a/../b", false},
        {"/t/..", false},
        {"/t/a..", false},
        {"/t/x://y", false},
        {"/t/a\\b", false},
        {"/t/a\nb", false},
        {"/t/a\tb", false},
        {"/t/a\rb", false},
        {std::string("/t/a\0b", 6), false},
        {"/t/a\x1F", false},
        {"/t/a\x7F", false},
        {"/t/a\xC2\x80", false},
        {"/t/a\xC2\x85", false},
        {"/t/a\xC2\x9F", false},
        {"/t/a\xC2\xA0", true},
        {"/t/a\xFF", false},
        {"/t/a\x85", false},
        {"/t/a\xC3", false},
    };
    for (const auto& c : casos) {
        const auto r = validar_destino(c.destino);
        if (c.valido) {
            EXPECT_EQ(r, c.destino);
        } else {
            ASSERT_FALSE(r.has_value()) << c.destino;
            EXPECT_EQ(r.error(), puente::ErrorValidacion::DestinoNoValido);
            EXPECT_EQ(puente::codigo(r.error()), "destino_no_valido");
        }
    }
}

TEST(TextoAvisos, Limpieza) {
    const std::string a120(120, 'a');
    const std::string b300(300, 'b');
    struct Caso {
        std::string texto;
        std::size_t maximo;
        std::string esperado;
    };
    const Caso casos[] = {
        {a120, maximo_titulo_aviso, a120},
        {a120 + "z", maximo_titulo_aviso, std::string(119, 'a') + elipsis},
        {b300, maximo_cuerpo_aviso, b300},
        {b300 + "z", maximo_cuerpo_aviso, std::string(299, 'b') + elipsis},
        // Se cuenta después de quitar los controles: 125 con seis tabuladores pasa entero.
        {"\t" + std::string(59, 'a') + "\t\t" + std::string(60, 'a') + "\t\t\t",
         maximo_titulo_aviso, std::string(119, 'a')},
        {"\t" + std::string(60, 'a') + "\t\t" + std::string(60, 'a') + "\t\t\t",
         maximo_titulo_aviso, a120},
        {"uno\ndos\r\ntres\t\x01\x7F\xC2\x85\xC2\x9F!", 100, "uno\ndos\ntres!"},
        {"\xC2\xA0\xC2\xA0", 100, "\xC2\xA0\xC2\xA0"},
        {"", 5, ""},
        {"abc", 0, ""},
        {"", 0, ""},
        {"abc", 1, elipsis},
        {"a", 1, "a"},
        {"abc", 3, "abc"},
        {"abcd", 3, "ab" + elipsis},
        {repetir(enie, 120), maximo_titulo_aviso, repetir(enie, 120)},
        {repetir(enie, 121), maximo_titulo_aviso, repetir(enie, 119) + elipsis},
        {repetir("\xF0\x9F\x98\x80", 5), 4, repetir("\xF0\x9F\x98\x80", 3) + elipsis},
        {repetir(elipsis, 4), 4, repetir(elipsis, 4)},
        // Cada byte suelto es un U+FFFD y cuenta como un carácter.
        {"a\xFF"
         "b",
         10,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x80", 10, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", 10, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", 10, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF\xFF\xFF\xFF", 3, "\xEF\xBF\xBD\xEF\xBF\xBD" + elipsis},
        {"ab\xE2\x80", 3, "ab" + elipsis},
    };
    for (const auto& c : casos) {
        const auto r = limpiar_texto(c.texto, c.maximo);
        EXPECT_EQ(r, c.esperado) << c.texto << " / " << c.maximo;
        EXPECT_TRUE(es_utf8_valido(r)) << c.texto;
    }
}

TEST(TextoAvisos, NuncaUtf8Invalido) {
    // Todos los bytes en todas las posiciones de corte posibles.
    for (int b = 0; b < 256; ++b) {
        const std::string texto = "\xC3\xB1" + std::string(1, static_cast<char>(b)) + "\xE2\x82";
        for (std::size_t maximo = 0; maximo < 6; ++maximo)
            EXPECT_TRUE(es_utf8_valido(limpiar_texto(texto, maximo))) << b << " " << maximo;
    }
}

TEST(TextoAvisos, Hilo) {
    struct Caso {
        std::optional<std::string_view> destino;
        std::string hilo;
    };
    const Caso casos[] = {
        {std::nullopt, "tinda"},
        {"/t/7/c/9/mensaje/3", "/t/7/c/9"},
        {"/t/7/c/9", "/t/7/c/9"},
        {"/t/7/c/", "/t/7/c/"},
        {"/t/7/x/9", "/t/7/x/9"},
        {"/t/7/c", "/t/7/c"},
        {"/t/", "/t/"},
        {"x/t/7/c/9/z", "x/t/7/c/9"},
        {"/T/7/c/9/z", "/T/7/c/9/z"},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(hilo_de_aviso(c.destino), c.hilo) << c.destino.value_or("(nada)");
}

} // namespace
} // namespace tinda::avisos
