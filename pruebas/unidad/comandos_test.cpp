#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/aplicacion/comandos.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/apariencia.hpp"
#include "nucleo/vidrio/vidrio.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::aplicacion {
namespace {

using nlohmann::json;

// Con los ajustes en la carpeta temporal, y preparada para la página.
struct Escena : prueba::Escena {
    std::shared_ptr<ajustes::EstadoAjustes> ajustes = con_ajustes();
    Escena() { para_la_pagina(); }
};

TEST(Comandos, TablaDeLos17) {
    ASSERT_EQ(tabla_comandos().comandos.size(), 17u);
    for (auto nombre : puente::comandos_de_pagina)
        EXPECT_NE(tabla_comandos().buscar(nombre), nullptr) << nombre;
    EXPECT_EQ(tabla_comandos().buscar("Tinda_version"), nullptr);
    int en_trabajador = 0;
    for (const auto& c : tabla_comandos().comandos)
        en_trabajador += c.en_trabajador;
    EXPECT_EQ(en_trabajador, 1);
    EXPECT_TRUE(tabla_comandos().buscar("tinda_permiso_notificaciones")->en_trabajador);
}

TEST(Comandos, RespuestasYErrores) {
    struct Caso {
        const char* nombre;
        const char* cuerpo;
        int estado;
        json valor;
    };
    const Caso casos[] = {
        {"tinda_version", "{}", 200, {{"version", "0.4.2"}, {"plataforma", "linux"}}},
        {"tinda_version", "no es json", 200, {{"version", "0.4.2"}, {"plataforma", "linux"}}},
        {"tinda_transparencia_reducida", "{}", 200, false},
        {"tinda_tema", R"({"oscuro": true})", 200, nullptr},
        {"tinda_tema", R"({"oscuro": "sí"})", 400,
         "argumento `oscuro` no válido para el comando `tinda_tema`: se esperaba un booleano y "
         "llegó cadena"},
        {"tinda_no_leidos", R"({"total": -1})", 400, "total_no_valido"},
        {"tinda_no_leidos", R"({"total": 3.5})", 400,
         "argumento `total` no válido para el comando `tinda_no_leidos`: se esperaba un entero y "
         "llegó número con fracción"},
        {"tinda_no_leidos", R"({"total": 7})", 200, nullptr},
        {"tinda_abrir_fuera", R"({"url": "HTTPS://Example.COM"})", 200, nullptr},
        {"tinda_abrir_fuera", R"({"url": "tinda://t/a/c/b"})", 400, "url_no_valida"},
        {"tinda_abrir_fuera", R"({"url": "file:///etc/passwd"})", 400, "url_no_valida"},
        {"tinda_vidrio", R"({"intensidad": 50})", 400,
         "argumento `activo` no válido para el comando `tinda_vidrio`: falta"},
        {"tinda_vidrio", R"({"activo": true, "intensidad": 101})", 400, "intensidad_no_valida"},
        {"tinda_vidrio", R"({"activo": true, "intensidad": -1})", 400, "intensidad_no_valida"},
        {"tinda_permiso_notificaciones", R"({})", 400,
         "argumento `pedir` no válido para el comando `tinda_permiso_notificaciones`: falta"},
    };
    for (const auto& c : casos) {
        Escena e;
        auto [estado, valor] = e.llamar(c.nombre, c.cuerpo);
        EXPECT_EQ(estado, c.estado) << c.nombre << " " << c.cuerpo;
        EXPECT_EQ(valor, c.valor) << c.nombre << " " << c.cuerpo;
    }
}

TEST(Comandos, EfectosDeApariencia) {
    Escena e;
    e.llamar("tinda_tema", R"({"oscuro": false})");
    EXPECT_EQ(e.principal()->oscuro, false);
    e.llamar("tinda_abrir_fuera", R"({"url": "HTTPS://Example.COM"})");
    EXPECT_EQ(e.app.abiertos_fuera, (std::vector<std::string>{"https://example.com/"}));

    // La insignia: 0 la quita, hasta 99 en cifras, luego "99+".
    const std::pair<std::uint64_t, std::optional<std::string>> insignias[] = {
        {0, std::nullopt}, {1, "1"}, {7, "7"}, {99, "99"}, {100, "99+"}, {5000000000, "99+"}};
    for (const auto& [total, texto] : insignias)
        EXPECT_EQ(ventana::texto_insignia(total), texto) << total;
    e.llamar("tinda_no_leidos", R"({"total": 5000000000})");
    EXPECT_EQ(e.app.insignia, "99+");
    e.llamar("tinda_no_leidos", R"({"total": 0})");
    EXPECT_EQ(e.app.insignia, std::nullopt);

    // Sin ventana principal: "total_no_valido" primero, luego "sin_ventana".
    e.app.destruir("principal");
    EXPECT_EQ(e.llamar("tinda_no_leidos", R"({"total": -1})").second, "total_no_valido");
    EXPECT_EQ(e.llamar("tinda_no_leidos", R"({"total": 1})").second, "sin_ventana");
    EXPECT_EQ(e.llamar("tinda_tema", R"({"oscuro": true})").second, "sin_ventana");
}

TEST(Comandos, FallosDeLaPlataformaPasanTalCual) {
    Escena e;
    e.entorno.fallos["poner_tema"] = "sin tema";
    e.entorno.fallos["poner_insignia"] = "sin bus de sesión";
    e.entorno.fallos["abrir_fuera"] = "Operation not supported";
    prueba::CapturaRegistro cap;
    EXPECT_EQ(e.llamar("tinda_tema", R"({"oscuro": true})").second, "sin tema");
    EXPECT_EQ(e.llamar("tinda_no_leidos", R"({"total": 2})").second, "sin bus de sesión");
    EXPECT_EQ(e.llamar("tinda_abrir_fuera", R"({"url": "https://a.example"})").second,
              "no_se_abrio");
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo abrir fuera: Operation not supported"}));
}

TEST(Comandos, ElPermisoVaAUnTrabajadorYNoDetieneLoDemas) {
    Escena e;
    puente::Peticion permiso{"POST", "http://localhost:5173", "/tinda_permiso_notificaciones",
                             "principal", R"({"pedir": false})"};
    puente::Peticion version{"POST", "http://localhost:5173", "/tinda_version", "principal", "{}"};
    std::vector<std::string> orden;
    puente::atender(e.app, permiso, [&](puente::Respuesta) { orden.push_back("permiso"); });
    puente::atender(e.app, version, [&](puente::Respuesta) { orden.push_back("version"); });
    EXPECT_EQ(orden, (std::vector<std::string>{"version"})) << "el permiso sigue pendiente";
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(orden, (std::vector<std::string>{"version", "permiso"}));
}

TEST(Vidrio, AplicarSegunLoQueHay) {
    struct Caso {
        bool liquido_disponible;
        bool activo;
        std::vector<std::string> fallos;
        std::vector<std::string> diario;
        vidrio::TipoVidrio tipo;
        std::vector<std::string> avisos;
    };
    const Caso casos[] = {
        {false, true, {}, {"poner_efectos principal sidebar"}, vidrio::TipoVidrio::Clasico, {}},
        {true,
         true,
         {},
         {"vidrio_liquido principal activo radio=0 variante=16", "poner_efectos principal ninguno"},
         vidrio::TipoVidrio::Liquido,
         {}},
        {true,
         true,
         {"vidrio_liquido"},
         {"vidrio_liquido principal activo radio=0 variante=16", "poner_efectos principal sidebar"},
         vidrio::TipoVidrio::Clasico,
         {"vidrio líquido rechazado, se usa el clásico: x"}},
        {false,
         true,
         {"poner_efectos"},
         {"poner_efectos principal sidebar"},
         vidrio::TipoVidrio::Ninguno,
         {"no se pudo poner el vidrio clásico: x"}},
        {true,
         true,
         {"poner_efectos"},
         {"vidrio_liquido principal activo radio=0 variante=16", "poner_efectos principal ninguno"},
         vidrio::TipoVidrio::Liquido,
         {"no se pudo quitar el vidrio clásico: x"}},
        {false, false, {}, {"poner_efectos principal ninguno"}, vidrio::TipoVidrio::Ninguno, {}},
        {true,
         false,
         {"vidrio_liquido", "poner_efectos"},
         {"vidrio_liquido principal inactivo radio=0 variante=0",
          "poner_efectos principal ninguno"},
         vidrio::TipoVidrio::Ninguno,
         {"no se pudo quitar el vidrio líquido: x", "no se pudo quitar el vidrio clásico: x"}},
    };
    for (const auto& c : casos) {
        Escena e;
        e.app.liquido_disponible = c.liquido_disponible;
        for (const auto& f : c.fallos)
            e.entorno.fallos[f] = "x";
        e.entorno.diario.clear();
        prueba::CapturaRegistro cap;
        EXPECT_EQ(vidrio::aplicar_vidrio(e.app, *e.principal(), c.activo), c.tipo);
        EXPECT_EQ(e.entorno.filtrar({"vidrio_liquido ", "poner_efectos"}), c.diario);
        EXPECT_EQ(cap.avisos(), c.avisos);
        for (const auto& l : cap.lineas())
            EXPECT_EQ(l.objetivo, "tinda_lib::vidrio");
    }
}

TEST(Vidrio, ComandoYEstado) {
    Escena e;
    // Antes de cualquier cambio: lo aplicado al arrancar.
    vidrio::vidrio_al_arrancar(e.app, *e.principal());
    EXPECT_EQ(e.llamar("tinda_vidrio_estado").second,
              (json{{"activo", true}, {"tipo", "clasico"}, {"intensidad", 70}}));

    auto [estado, valor] = e.llamar("tinda_vidrio", R"({"activo": false, "intensidad": 100})");
    EXPECT_EQ(estado, 200);
    const json esperado = {{"activo", false}, {"tipo", "ninguno"}, {"intensidad", 100}};
    EXPECT_EQ(valor, esperado);
    ASSERT_EQ(e.app.emitidos.size(), 1u);
    EXPECT_EQ(e.app.emitidos[0].evento, "tinda:vidrio");
    EXPECT_EQ(e.app.emitidos[0].texto, R"({"activo":false,"tipo":"ninguno","intensidad":100})");
    EXPECT_FALSE(e.app.emitidos[0].etiqueta.has_value()) << "a todas las ventanas";
    auto guardados = ajustes::cargar_ajustes(e.tmp.ruta() / "ajustes.json");
    EXPECT_FALSE(guardados.vidrio);
    EXPECT_EQ(guardados.intensidad, 100);

    // Sin intensidad se conserva la guardada.
    EXPECT_EQ(e.llamar("tinda_vidrio", R"({"activo": true})").second,
              (json{{"activo", true}, {"tipo", "clasico"}, {"intensidad", 100}}));
    EXPECT_EQ(e.llamar("tinda_vidrio_estado").second,
              (json{{"activo", true}, {"tipo", "clasico"}, {"intensidad", 100}}));
}

TEST(Vidrio, NoSeGuardo) {
    Escena e;
    vidrio::vidrio_al_arrancar(e.app, *e.principal());
    std::filesystem::remove_all(e.tmp.ruta());
    std::ofstream(e.tmp.ruta()) << "un archivo donde iba la carpeta";
    prueba::CapturaRegistro cap;
    e.entorno.diario.clear();
    EXPECT_EQ(e.llamar("tinda_vidrio", R"({"activo": false, "intensidad": 10})").second,
              "no_se_guardo");
    EXPECT_TRUE(e.app.emitidos.empty());
    EXPECT_TRUE(e.entorno.filtrar({"poner_efectos"}).empty()) << "la ventana no se toca";
    ASSERT_EQ(cap.avisos().size(), 1u);
    EXPECT_EQ(cap.avisos()[0].rfind("no se pudo guardar el ajuste del vidrio: ", 0), 0u);
    // En memoria sí cambió; el tipo sigue siendo el anterior.
    EXPECT_EQ(e.llamar("tinda_vidrio_estado").second,
              (json{{"activo", false}, {"tipo", "clasico"}, {"intensidad", 10}}));
    std::filesystem::remove(e.tmp.ruta());
}

TEST(Vidrio, CerrojosRotos) {
    Escena e;
    e.ajustes->ajustes.bloquear().romper();
    EXPECT_EQ(e.llamar("tinda_vidrio", R"({"activo": false})").second, "ajustes_bloqueados");
    EXPECT_TRUE(e.app.emitidos.empty());
    e.ajustes->vidrio_actual.bloquear().romper();
    EXPECT_EQ(e.llamar("tinda_vidrio_estado").second,
              (json{{"activo", true}, {"tipo", "ninguno"}, {"intensidad", 70}}));
    // Al arrancar, un cerrojo roto cuenta como vidrio querido.
    prueba::CapturaRegistro cap;
    vidrio::vidrio_al_arrancar(e.app, *e.principal());
    EXPECT_EQ(e.principal()->efectos, (std::vector<std::string>{"sidebar"}));
    ASSERT_FALSE(cap.lineas().empty());
    EXPECT_EQ(cap.lineas().back().mensaje, "vidrio: clasico");
}

} // namespace
} // namespace tinda::aplicacion
