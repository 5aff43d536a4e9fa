#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acceso_gestor.hpp"
#include "captura_registro.hpp"
#include "escena_descargas.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/puente.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

using nlohmann::json;

struct Escena : prueba::EscenaDescargasPagina {
    // Sin correr los trabajadores: las descargas arrancadas quedan "descargando".
    std::pair<int, json> llamar(const std::string& nombre, const json& cuerpo = json::object()) {
        return prueba::llamar_como_pagina(app, nombre, cuerpo.dump(), false);
    }
    void correr() { app.ejecutor_.ejecutar_pendientes(); }
};

TEST(DescargasComandos, IniciarValidaLasUrl) {
    const std::string larga = "https://x.com/" + std::string(5000, 'a');
    struct Caso {
        json args;
        int estado;
        json valor;
    };
    const Caso casos[] = {
        {{{"url", "ftp://x.com/a"}, {"nombre", "a"}, {"archivo", "f"}}, 400, "url_no_valida"},
        {{{"url", "https://ana@x.com/a"}, {"nombre", "a"}, {"archivo", "f"}}, 400, "url_no_valida"},
        {{{"url", "/relativa"}, {"nombre", "a"}, {"archivo", "f"}}, 400, "url_no_valida"},
        {{{"url", larga}, {"nombre", "a"}, {"archivo", "f"}}, 400, "url_no_valida"},
        {{{"url", "https://x.com/a"},
          {"nombre", "a"},
          {"archivo", "f"},
          {"miniatura", "javascript:alert(1)"}},
         400,
         "url_no_valida"},
        {{{"url", "ftp://x.com/a"}, {"nombre", "a"}, {"archivo", "f"}, {"total", -1}},
         400,
         "argumento `total` no válido para el comando `tinda_descarga_iniciar`: valor no válido: "
         "-1 es negativo"},
        {{{"url", "https://x.com/a"}, {"archivo", "f"}},
         400,
         "argumento `nombre` no válido para el comando `tinda_descarga_iniciar`: falta"},
        {{{"url", "HTTPS://X.com"},
          {"nombre", ""},
          {"archivo", "f"},
          {"total", nullptr},
          {"miniatura", nullptr}},
         200,
         {{"id", "d1"}}},
    };
    for (const auto& c : casos) {
        Escena e;
        auto [estado, valor] = e.llamar("tinda_descarga_iniciar", c.args);
        EXPECT_EQ(estado, c.estado) << c.args.dump().substr(0, 200);
        EXPECT_EQ(valor, c.valor) << c.args.dump().substr(0, 200);
        if (c.estado != 200) {
            EXPECT_TRUE(e.g->vistas().empty());
        }
    }
}

TEST(DescargasComandos, CicloCompleto) {
    Escena e;
    EXPECT_EQ(e.llamar("tinda_descargas_lista"), (std::pair<int, json>{200, json::array()}));
    auto [estado, valor] =
        e.llamar("tinda_descarga_iniciar", {{"url", "HTTPS://X.com"},
                                            {"nombre", ""},
                                            {"archivo", "f"},
                                            {"total", 9},
                                            {"miniatura", "https://x.com/m.png"}});
    ASSERT_EQ(estado, 200);
    EXPECT_EQ(valor, json({{"id", "d1"}}));
    // Primero el anuncio de la nueva (en cola), después su arranque.
    ASSERT_EQ(e.app.emitidos.size(), 2u);
    EXPECT_EQ(e.app.emitidos[0].evento, "tinda:descargas");
    EXPECT_EQ(e.app.emitidos[0].carga["nueva"], "d1");
    EXPECT_EQ(e.app.emitidos[0].carga["lista"][0]["estado"], "en_cola");
    EXPECT_EQ(e.app.emitidos[1].carga["nueva"], nullptr);
    EXPECT_EQ(e.app.emitidos[1].carga["lista"][0]["estado"], "descargando");

    // Corriendo: cancelar dos veces vale; abrir, quitar y reintentar no.
    const std::pair<std::string, json> en_curso[] = {
        {"tinda_descarga_abrir", {{"id", "d1"}}},
        {"tinda_descarga_mostrar", {{"id", "d1"}}},
        {"tinda_descarga_quitar", {{"id", "d1"}}},
        {"tinda_descarga_reintentar", {{"id", "d1"}, {"url", "https://x.com/"}}},
    };
    for (const auto& [nombre, args] : en_curso)
        EXPECT_EQ(e.llamar(nombre, args), (std::pair<int, json>{400, "estado_no_valido"}))
            << nombre;
    EXPECT_EQ(e.llamar("tinda_descarga_cancelar", {{"id", "d1"}}).first, 200);
    EXPECT_EQ(e.llamar("tinda_descarga_cancelar", {{"id", "d1"}}).first, 200);
    e.correr();
    EXPECT_EQ(e.llamar("tinda_descarga_cancelar", {{"id", "d1"}}),
              (std::pair<int, json>{400, "estado_no_valido"}));

    // Reintentar con la URL normalizada, y completar.
    EXPECT_EQ(e.llamar("tinda_descarga_reintentar", {{"id", "d1"}, {"url", "ftp://x/"}}),
              (std::pair<int, json>{400, "url_no_valida"}));
    EXPECT_EQ(e.llamar("tinda_descarga_reintentar", {{"id", "d1"}, {"url", "HTTP://Y.com"}}),
              (std::pair<int, json>{200, nullptr}));
    e.correr();
    EXPECT_EQ(e.cliente->pedidas, (std::vector<std::string>{"https://x.com/", "http://y.com/"}));
    auto lista = e.llamar("tinda_descargas_lista").second;
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0], json({{"id", "d1"},
                              {"archivo", "f"},
                              {"nombre", "descarga"},
                              {"miniatura", "https://x.com/m.png"},
                              {"total", 2},
                              {"recibidos", 2},
                              {"estado", "completada"}}));
    EXPECT_EQ(e.llamar("tinda_descarga_reintentar", {{"id", "d1"}, {"url", "https://x.com/"}}),
              (std::pair<int, json>{400, "estado_no_valido"}));

    // Abrir y mostrar van a la plataforma; sus fallos son "no_se_abrio" y se registran.
    const auto ruta = (e.tmp.ruta() / "descarga").string();
    EXPECT_EQ(e.llamar("tinda_descarga_abrir", {{"id", "d1"}}),
              (std::pair<int, json>{200, nullptr}));
    EXPECT_EQ(e.llamar("tinda_descarga_mostrar", {{"id", "d1"}}),
              (std::pair<int, json>{200, nullptr}));
    EXPECT_EQ(e.entorno.filtrar({"abrir_archivo", "mostrar_archivo"}),
              (std::vector<std::string>{"abrir_archivo " + ruta, "mostrar_archivo " + ruta}));
    {
        prueba::CapturaRegistro captura;
        e.entorno.fallos["abrir_archivo"] = "Operation not supported";
        e.entorno.fallos["mostrar_archivo"] = "No such file";
        EXPECT_EQ(e.llamar("tinda_descarga_abrir", {{"id", "d1"}}),
                  (std::pair<int, json>{400, "no_se_abrio"}));
        EXPECT_EQ(e.llamar("tinda_descarga_mostrar", {{"id", "d1"}}),
                  (std::pair<int, json>{400, "no_se_abrio"}));
        EXPECT_EQ(captura.avisos(), (std::vector<std::string>{
                                        "no se pudo abrir la descarga d1: Operation not supported",
                                        "no se pudo mostrar la descarga d1: No such file"}));
    }
    std::filesystem::remove(ruta);
    EXPECT_EQ(e.llamar("tinda_descarga_abrir", {{"id", "d1"}}),
              (std::pair<int, json>{400, "no_existe"}));
    EXPECT_EQ(e.llamar("tinda_descarga_abrir", {{"id", "d7"}}),
              (std::pair<int, json>{400, "no_encontrada"}));

    // Quitar y limpiar dejan el disco como está.
    EXPECT_EQ(e.llamar("tinda_descarga_quitar", {{"id", "d1"}}),
              (std::pair<int, json>{200, nullptr}));
    EXPECT_EQ(e.llamar("tinda_descarga_quitar", {{"id", "d1"}}),
              (std::pair<int, json>{400, "no_encontrada"}));
    EXPECT_EQ(e.llamar("tinda_descargas_limpiar"), (std::pair<int, json>{200, nullptr}));
    descargas::AccesoPruebasGestor::lista(*e.g).bloquear().romper();
    EXPECT_EQ(e.llamar("tinda_descargas_limpiar"), (std::pair<int, json>{400, "lista_bloqueada"}));
    EXPECT_EQ(e.llamar("tinda_descargas_lista"), (std::pair<int, json>{200, json::array()}));
}

} // namespace
} // namespace tinda
