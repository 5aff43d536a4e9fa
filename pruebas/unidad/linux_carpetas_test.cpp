#include <fstream>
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

// Las cookies de la sesión web (en la carpeta de datos), la caché de sus páginas y los ajustes:
// sus carpetas solo del usuario, también las que dejó una versión anterior abiertas a todos.
TEST(Carpetas, LasDeLaAplicacionSoloDelUsuario) {
    prueba::CarpetaTemporal tmp;
    const auto home = tmp.ruta();
    Umask u(022);
    const auto configuracion = home / ".config" / "id.x";
    const auto datos = home / "d" / "id.x";
    const auto cache = home / ".cache" / "id.x";
    // La de datos ya estaba, abierta, con las cookies dentro; las otras no existen.
    fs::create_directories(datos / "webkit");
    fs::permissions(datos, fs::perms(0755));
    std::ofstream(datos / "webkit" / "cookies.sqlite") << "x";
    const auto vars = std::map<std::string, std::string>{{"HOME", home.string()},
                                                         {"XDG_DATA_HOME", (home / "d").string()}};
    EXPECT_EQ(carpeta_datos(entorno(vars), "id.x"), datos);
    EXPECT_EQ(carpeta_cache(entorno(vars), "id.x"), cache);
    const auto r = asegurar_carpetas_privadas(entorno(vars), "id.x");
    ASSERT_TRUE(r.configuracion) << r.configuracion.error();
    ASSERT_TRUE(r.datos) << r.datos.error();
    ASSERT_TRUE(r.cache) << r.cache.error();
    EXPECT_EQ(*r.configuracion, configuracion);
    EXPECT_EQ(*r.datos, datos);
    EXPECT_EQ(*r.cache, cache);
    for (const auto& c : {configuracion, datos, cache})
        EXPECT_EQ(modo(c), 0700u) << c;
    // Sus padres son comunes (~/.config): esos no se tocan.
    EXPECT_EQ(modo(home / ".config"), 0755u);

    // Una de otro usuario no se toca y se dice; dar una carpeta a otro solo lo puede root.
    fs::permissions(cache, fs::perms(0755));
    if (::chown(cache.c_str(), ::geteuid() + 1, ::getegid()) == 0) {
        const auto otra = asegurar_carpetas_privadas(entorno(vars), "id.x");
        EXPECT_TRUE(otra.configuracion && otra.datos);
        ASSERT_FALSE(otra.cache);
        EXPECT_EQ(otra.cache.error(), cache.string() + ": es de otro usuario");
        EXPECT_EQ(modo(cache), 0755u);
    }
}

} // namespace
} // namespace tinda
