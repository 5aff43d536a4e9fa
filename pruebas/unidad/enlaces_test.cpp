#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "nucleo/ventana/enlaces.hpp"

namespace tinda::ventana {
namespace {

struct Caso {
    std::string enlace;
    std::optional<std::string> ruta;
};

// Lets a failing row print its link. It has to live in the same namespace as Caso, or gtest would
// not find it through argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Caso& c) {
    return os << c.enlace;
}

// Either side of the longest id allowed: 128 characters pass in any position tested, 129 do not.
const std::string id128(128, 'a');
const std::string id129(129, 'a');

TEST(Enlaces, Conversacion) {
    // Ids are never percent-decoded: "ws%31" is refused although it would decode to "ws1". Dots
    // are fine inside an id, as in "a..b" or ".x", but an id that is just ".." is not. A bare "?"
    // or "#" at the end is enough to refuse the link.
    const Caso casos[] = {
        {"tinda://t/ws1/c/conv9", "/t/ws1/c/conv9"},
        {"tinda://t/ws1/c/conv9/p/m77", "/t/ws1/c/conv9/p/m77"},
        {"tinda://t/ws1//c/conv9/", "/t/ws1/c/conv9"},
        {"tinda://t//ws1/c///conv9//p/m77//", "/t/ws1/c/conv9/p/m77"},
        {"TINDA://t/a/c/b", "/t/a/c/b"},
        {"tinda://t/A.b_c-9/c/Z", "/t/A.b_c-9/c/Z"},
        {"tinda://t/a..b/c/.x", "/t/a..b/c/.x"},
        {"tinda://t/" + id128 + "/c/b", "/t/" + id128 + "/c/b"},
        {"tinda://t/a/c/b/p/" + id128, "/t/a/c/b/p/" + id128},
        {"tinda://t/ws1/c/conv9?x=1", std::nullopt},
        {"tinda://t/ws1/c/conv9?", std::nullopt},
        {"tinda://t/ws1/c/conv9#m", std::nullopt},
        {"tinda://t/ws1/c/conv9#", std::nullopt},
        {"tinda://T/ws1/c/conv9", std::nullopt},
        {"tinda://t/ws1/C/conv9", std::nullopt},
        {"tinda://t/ws1/c/conv9/P/m77", std::nullopt},
        {"tinda://t/ws1/c", std::nullopt},
        {"tinda://t/ws1/c/conv9/p", std::nullopt},
        {"tinda://t/ws1/c/conv9/p/m77/x", std::nullopt},
        {"tinda://t/ws1/c/conv9/x/m77", std::nullopt},
        {"tinda://t/../c/conv9", std::nullopt},
        {"tinda://t/%2e%2e/c/conv9", std::nullopt},
        {"tinda://t/" + id129 + "/c/b", std::nullopt},
        {"tinda://t/a/c/b/p/" + id129, std::nullopt},
        {"tinda://t/ws%31/c/conv9", std::nullopt},
        {"tinda://t/w s/c/b", std::nullopt},
        {"tinda://t/w\"s/c/b", std::nullopt},
        {"tinda://t/w'/c/b", std::nullopt},
        {"tinda://t/w<s>/c/b", std::nullopt},
        {"tinda://t/\xC3\xB1/c/b", std::nullopt},
        {"tinda://t/a/c/b+c", std::nullopt},
        {"tinda:t/ws1/c/conv9", std::nullopt},
        {"tinda:/t/ws1/c/conv9", std::nullopt},
        {"tinda:///t/ws1/c/conv9", std::nullopt},
        {"tindax://t/ws1/c/conv9", std::nullopt},
        {"https://t/ws1/c/conv9", std::nullopt},
        {"tinda://auth/google?google=x", std::nullopt},
        {"", std::nullopt},
        {"t/ws1/c/conv9", std::nullopt},
        {"tinda://t:99999/a/c/b", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ruta_de_conversacion(c.enlace), c.ruta) << c;
}

// The link must carry a single parameter whose key belongs to the provider in its path: google=x
// is refused under apple. The value needs 1 to 256 characters, and its alphabet is narrower than
// that of ids: "a.b" is refused here.
TEST(Enlaces, VueltaDeInicioDeSesion) {
    const std::string valor256(256, 'x');
    const std::string valor257(257, 'x');
    // Decoding first turns google%5Ferror=a%2Db into google_error=a-b, which passes. It also turns
    // "+" into a space, so a+b fails just like a%20b. A trailing "&" adds no parameter and is
    // tolerated, but repeating google=a is refused even with equal values.
    const Caso casos[] = {
        {"tinda://auth/google?google=AbC_12-x", "/?google=AbC_12-x"},
        {"tinda://auth/apple?apple_error=access_denied", "/?apple_error=access_denied"},
        {"tinda://auth/google?google_alta=z", "/?google_alta=z"},
        {"tinda://auth/apple?apple=Q", "/?apple=Q"},
        {"TINDA://auth/google?google=a", "/?google=a"},
        // El formulario se decodifica antes de mirar la clave y el valor.
        {"tinda://auth/google?google%5Ferror=a%2Db", "/?google_error=a-b"},
        {"tinda://auth/google?google=a&", "/?google=a"},
        {"tinda://auth/google?google=" + valor256, "/?google=" + valor256},
        {"tinda://auth/google?google=" + valor257, std::nullopt},
        {"tinda://auth/google?apple=x", std::nullopt},
        {"tinda://auth/apple?google=x", std::nullopt},
        {"tinda://auth/google?google=a&x=b", std::nullopt},
        {"tinda://auth/google?google=a&google=a", std::nullopt},
        {"tinda://auth/google?google=", std::nullopt},
        {"tinda://auth/google?google", std::nullopt},
        {"tinda://auth/google?google=a.b", std::nullopt},
        {"tinda://auth/google?google=a+b", std::nullopt},
        {"tinda://auth/google?google=a%20b", std::nullopt},
        {"tinda://auth/google?google=%22", std::nullopt},
        {"tinda://auth/google?google=%C3%B1", std::nullopt},
        {"tinda://auth/google?google_baja=a", std::nullopt},
        {"tinda://auth/google?Google=a", std::nullopt},
        {"tinda://auth/google", std::nullopt},
        {"tinda://auth/google?", std::nullopt},
        {"tinda://auth/google?google=a#x", std::nullopt},
        {"tinda://auth/google?google=a#", std::nullopt},
        {"tinda://auth/google/?google=a", std::nullopt},
        {"tinda://auth/Google?google=a", std::nullopt},
        {"tinda://auth/facebook?facebook=a", std::nullopt},
        {"tinda://AUTH/google?google=a", std::nullopt},
        {"tinda://autH/google?google=a", std::nullopt},
        {"tinda://otro/google?google=a", std::nullopt},
        {"tinda:auth/google?google=a", std::nullopt},
        {"https://auth/google?google=a", std::nullopt},
        {"tinda://t/a/c/b", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ruta_de_vuelta(c.enlace), c.ruta) << c;
}

TEST(Enlaces, EnlaceCualquiera) {
    EXPECT_EQ(ruta_de_enlace("tinda://t/ws1/c/conv9/p/m77"), "/t/ws1/c/conv9/p/m77");
    EXPECT_EQ(ruta_de_enlace("tinda://auth/apple?apple_alta=k"), "/?apple_alta=k");
    EXPECT_EQ(ruta_de_enlace("tinda://t/ws1"), std::nullopt);
    EXPECT_EQ(ruta_de_enlace("no es un enlace"), std::nullopt);
}

// The path goes in as a quoted, escaped literal. A quote in it comes out as \" and cannot close
// the string, so the alert that follows stays text.
TEST(Enlaces, Guiones) {
    EXPECT_EQ(guion_ruta_inicial("/t/ws1/c/conv9"),
              "window.__TINDA_RUTA_INICIAL__ = \"/t/ws1/c/conv9\";");
    EXPECT_EQ(guion_reemplazar("/?google=AbC_12-x"), "location.replace(\"/?google=AbC_12-x\");");
    // An empty path gives an empty string, not the null that the start script carries when there
    // is no link.
    EXPECT_EQ(guion_ruta_inicial(""), "window.__TINDA_RUTA_INICIAL__ = \"\";");
    // Comillas, barras invertidas y saltos quedan dentro de la cadena.
    EXPECT_EQ(guion_reemplazar("/\");alert(1);//\\\n"),
              "location.replace(\"/\\\");alert(1);//\\\\\\n\");");
    // Un UTF-8 roto no lanza: sale U+FFFD.
    EXPECT_EQ(guion_reemplazar("/a\xFF"), "location.replace(\"/a\xEF\xBF\xBD\");");
}

} // namespace
} // namespace tinda::ventana
