#include <gtest/gtest.h>

#include "nucleo/comun/identidad.hpp"
#include "nucleo/puente/acceso.hpp"

namespace tinda::puente {
namespace {

Url url(std::string_view s) {
    auto u = Url::analizar(s);
    EXPECT_TRUE(u) << s;
    return *u;
}

TEST(Configuracion, OrigenYPatronRemoto) {
    struct Caso {
        const char* origen;
        const char* serializacion;
        const char* patron;
    };
    const Caso casos[] = {
        {"https://chat.example.com", "https://chat.example.com/", "https://chat.example.com/*"},
        {"https://chat.example.com:443/app?x=1#f", "https://chat.example.com/app?x=1#f",
         "https://chat.example.com/*"},
        {"http://localhost:5173/", "http://localhost:5173/", "http://localhost:5173/*"},
        {"HTTP://Chat.Example.COM:80/a", "http://chat.example.com/a", "http://chat.example.com/*"},
        {"data:text/html,hola", "data:text/html,hola", "null/*"},
    };
    for (const auto& c : casos) {
        auto o = analizar_origen_web(c.origen);
        ASSERT_TRUE(o) << c.origen;
        EXPECT_EQ(o->href(), c.serializacion);
        EXPECT_EQ(patron_remoto(*o), c.patron);
    }
    auto malo = analizar_origen_web("no es una url");
    ASSERT_FALSE(malo);
    EXPECT_EQ(malo.error().rfind("CORVEL_WEB_URL no es una URL válida: ", 0), 0u);
    EXPECT_GT(malo.error().size(), std::string("CORVEL_WEB_URL no es una URL válida: ").size());
}

TEST(Configuracion, Identidad) {
    EXPECT_EQ(identidad().nombre_producto, "Tinda");
    EXPECT_EQ(identidad().version, "0.4.2");
    EXPECT_EQ(identidad().esquema_enlaces, "tinda");
    EXPECT_EQ(identidad().clave_actualizador.size(), 152u);
    EXPECT_TRUE(analizar_origen_web(origen_web_compilado()));
}

TEST(Acceso, NombresDePermisos) {
    EXPECT_EQ(permiso_de("tinda_descargas_limpiar"), "allow-tinda-descargas-limpiar");
    EXPECT_EQ(permiso_de("tinda_vidrio", false), "deny-tinda-vidrio");
    auto remota = capacidad_remota(url("https://chat.example.com"));
    ASSERT_EQ(remota.permisos.size(), 21u);
    EXPECT_EQ(remota.permisos.front(), "allow-tinda-version");
    EXPECT_EQ(remota.permisos[16], "allow-tinda-descargas-lista");
    EXPECT_EQ(remota.nombre, "tinda-remota");
    EXPECT_TRUE(remota.contenido_local);
    EXPECT_EQ(remota.ventanas, (std::vector<std::string>{"principal", "secundaria"}));
}

Autoridad autoridad_para(const Url& origen) {
    Autoridad a;
    EXPECT_TRUE(a.agregar(capacidad_local()));
    EXPECT_TRUE(a.agregar(capacidad_remota(origen)));
    return a;
}

Llamador remoto(std::string_view ventana, std::string_view origen) {
    return {ventana, false, url(origen).origen()};
}

TEST(Acceso, QuienPuedeLlamar) {
    struct Caso {
        const char* origen_web;
        const char* llamador; // nullptr = contenido local
        const char* ventana;
        bool puede;
    };
    const Caso casos[] = {
        // Puerto por defecto y ruta en el origen: cuenta el origen, no la ruta.
        {"https://chat.example.com:443/app", "https://chat.example.com", "principal", true},
        {"https://chat.example.com:443/app", "https://CHAT.example.com:443", "principal", true},
        {"https://chat.example.com:443/app", "https://chat.example.com:444", "principal", false},
        {"https://chat.example.com:443/app", "http://chat.example.com", "principal", false},
        {"https://chat.example.com:443/app", "https://evil.example", "principal", false},
        {"https://chat.example.com:443/app", "https://chat.example.com.evil.example", "principal",
         false},
        // Puerto no por defecto (servidor de desarrollo).
        {"http://localhost:5173/", "http://localhost:5173", "principal", true},
        {"http://localhost:5173/", "http://localhost", "principal", false},
        {"http://localhost:5173/", "http://127.0.0.1:5173", "principal", false},
        // Ventana secundaria con el origen web; cualquier otra ventana, nunca.
        {"https://chat.example.com", "https://chat.example.com", "secundaria", true},
        {"https://chat.example.com", "https://chat.example.com", "otra", false},
        {"https://chat.example.com", "https://other.example", "secundaria", false},
        // Contenido local: en "principal" (por "tinda-remota"), no en las demás.
        {"https://chat.example.com", nullptr, "principal", true},
        {"https://chat.example.com", nullptr, "secundaria", true},
        {"https://chat.example.com", nullptr, "otra", false},
        // Un origen opaco (marco aislado, Origin "null") no coincide con nada.
        {"https://chat.example.com", "data:text/html,x", "principal", false},
    };
    for (const auto& c : casos) {
        auto a = autoridad_para(url(c.origen_web));
        Llamador l = c.llamador ? remoto(c.ventana, c.llamador) : Llamador{c.ventana, true, {}};
        for (auto cmd : comandos_de_pagina)
            EXPECT_EQ(a.puede_llamar(l, cmd), c.puede)
                << c.origen_web << " / " << (c.llamador ? c.llamador : "local") << " en "
                << c.ventana << ": " << cmd;
    }
}

TEST(Acceso, SinOrigenYComandosDesconocidos) {
    auto a = autoridad_para(url("https://chat.example.com"));
    Llamador sin_origen{"principal", false, std::nullopt};
    EXPECT_FALSE(a.puede_llamar(sin_origen, "tinda_version"));
    Llamador bueno = remoto("principal", "https://chat.example.com");
    EXPECT_FALSE(a.puede_llamar(bueno, "tinda_desconocido"));
    EXPECT_FALSE(a.puede_llamar(bueno, "TINDA_VERSION"));
    EXPECT_TRUE(a.permite(bueno, permiso_armazon::alternar_maximizar));
}

TEST(Acceso, LaCapacidadLocalSolaNoConcedeComandos) {
    Autoridad a;
    ASSERT_TRUE(a.agregar(capacidad_local()));
    Llamador local{"principal", true, {}};
    for (auto cmd : comandos_de_pagina)
        EXPECT_FALSE(a.puede_llamar(local, cmd)) << cmd;
    EXPECT_TRUE(a.permite(local, permiso_armazon::arrastrar_ventana));
    EXPECT_FALSE(a.permite(local, permiso_armazon::alternar_maximizar));
    EXPECT_FALSE(a.permite(Llamador{"secundaria", true, {}}, permiso_armazon::arrastrar_ventana));
}

TEST(Acceso, UnDenyGanaYLasCapacidadesMalasSeRechazan) {
    auto a = autoridad_para(url("https://chat.example.com"));
    Capacidad niega;
    niega.nombre = "niega";
    niega.contenido_local = true;
    niega.ventanas = {"principal"};
    niega.permisos = {permiso_de("tinda_vidrio", false)};
    ASSERT_TRUE(a.agregar(niega));
    Llamador local{"principal", true, {}};
    EXPECT_FALSE(a.puede_llamar(local, "tinda_vidrio"));
    EXPECT_TRUE(a.puede_llamar(local, "tinda_version"));
    EXPECT_TRUE(a.puede_llamar(Llamador{"secundaria", true, {}}, "tinda_vidrio"));

    auto mala = capacidad_remota(url("https://chat.example.com"));
    mala.nombre = "otra";
    for (auto patron : {"https://chat.example.com/app/*", "https://chat.example.com", "null/*",
                        "https://chat.example.com:443/*", "*"}) {
        mala.patrones_remotos = {patron};
        EXPECT_FALSE(a.agregar(mala)) << patron;
    }
    mala.patrones_remotos = {};
    mala.permisos = {"allow-tinda-inventado"};
    EXPECT_FALSE(a.agregar(mala));
    EXPECT_FALSE(a.agregar(capacidad_local())); // nombre repetido
}

} // namespace
} // namespace tinda::puente
