#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "carpeta_temporal.hpp"
#include "entorno_prueba.hpp"
#include "linux/carpetas.hpp"
#include "permisos_prueba.hpp"

namespace tinda {
namespace {

namespace fs = std::filesystem;

using prueba::entorno;
using prueba::modo;
using prueba::Umask;

TEST(Carpetas, XdgConRespaldoEnHome) {
    struct Caso {
        std::map<std::string, std::string> vars;
        const char* configuracion;
        const char* registros;
    };
    const Caso casos[] = {
        {{{"HOME", "/home/ana"}}, "/home/ana/.config/id.x", "/home/ana/.local/state/id.x"},
        {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
         "/c/id.x",
         "/s/id.x"},
        // Una ruta relativa o vacía en la variable se ignora.
        {{{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", ""}},
         "/home/ana/.config/id.x",
         "/home/ana/.local/state/id.x"},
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

TEST(Carpetas, CerrojoEnUnaCarpetaPropia) {
    prueba::CarpetaTemporal tmp;
    const auto home = tmp.ruta().string();
    // Con XDG_RUNTIME_DIR, esa (es solo del usuario por definición).
    EXPECT_EQ(
        carpeta_cerrojo(entorno({{"HOME", home}, {"XDG_RUNTIME_DIR", "/run/user/7"}}), "id.x"),
        fs::path("/run/user/7"));
    // Sin ella (o relativa), una carpeta 0700 en la caché, nunca /tmp.
    Umask u(0);
    for (const auto& vars :
         {std::map<std::string, std::string>{{"HOME", home}},
          std::map<std::string, std::string>{{"HOME", home}, {"XDG_RUNTIME_DIR", "rel"}}}) {
        auto c = carpeta_cerrojo(entorno(vars), "id.x");
        ASSERT_TRUE(c) << c.error();
        EXPECT_EQ(*c, tmp.ruta() / ".cache" / "id.x" / "instancia");
        EXPECT_EQ(modo(*c), 0700u);
    }
    const auto carpeta = tmp.ruta() / ".cache" / "id.x" / "instancia";
    // Una que otros pueden abrir o que es de otro se rechaza tal cual.
    fs::permissions(carpeta, fs::perms(0755));
    auto r = carpeta_cerrojo(entorno({{"HOME", home}}), "id.x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("otros usuarios tienen acceso"), std::string::npos) << r.error();
    EXPECT_EQ(modo(carpeta), 0755u);
    fs::permissions(carpeta, fs::perms(0700));
    if (::chown(carpeta.c_str(), ::geteuid() + 1, ::getegid()) == 0) {
        r = carpeta_cerrojo(entorno({{"HOME", home}}), "id.x");
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("es de otro usuario"), std::string::npos) << r.error();
    }
}

} // namespace
} // namespace tinda
