#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "captura_registro.hpp"
#include "escena_descargas.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/puente/puente.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

using nlohmann::json;

// Abrir una descarga que puede ser un programa espera al usuario sin detener nada: la
// respuesta llega cuando contesta, y cancelar es "no_se_abrio" sin haber abierto nada.
TEST(AbrirDescarga, EsperaLaConfirmacion) {
    prueba::EscenaDescargasPagina e;
    auto& tmp = e.tmp;
    auto& entorno = e.entorno;
    auto& app = e.app;
    auto llamar = [&](const std::string& id) {
        puente::Peticion p{"POST", "http://localhost:5173", "/tinda_descarga_abrir", "principal",
                           json({{"id", id}}).dump()};
        auto r = std::make_shared<std::optional<puente::Respuesta>>();
        puente::atender(app, p, [r](puente::Respuesta x) { *r = std::move(x); });
        return r;
    };
    ASSERT_EQ(prueba::llamar_como_pagina(app, "tinda_descarga_iniciar",
                                         R"({"url":"https://x.com/","nombre":"instalar.sh",
                                             "archivo":"f"})")
                  .first,
              200);
    app.ejecutor_.ejecutar_pendientes();
    const auto ruta = tmp.ruta() / "instalar.sh";
    app.respuesta_apertura.reset();

    prueba::CapturaRegistro captura;
    for (bool abrir : {false, true}) {
        auto r = llamar("d1");
        ASSERT_EQ(app.confirmaciones.size(), 1u);
        EXPECT_EQ(app.confirmaciones[0].ruta, ruta);
        EXPECT_FALSE(r->has_value()) << "contesta cuando el usuario decide";
        EXPECT_TRUE(entorno.filtrar({"abrir_archivo"}).empty());
        auto pregunta = std::move(app.confirmaciones[0]);
        app.confirmaciones.clear();
        pregunta.responder(abrir);
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ((*r)->estado, abrir ? 200 : 400);
        EXPECT_EQ(json::parse((*r)->cuerpo), abrir ? json(nullptr) : json("no_se_abrio"));
        EXPECT_EQ(entorno.filtrar({"abrir_archivo"}).size(), abrir ? 1u : 0u);
    }
    EXPECT_EQ(
        captura.avisos(),
        (std::vector<std::string>{"no se pudo abrir la descarga d1: el usuario no quiso abrirla"}));

    // Sin descarga que abrir no hay nada que preguntar: el error de siempre, enseguida.
    auto r = llamar("d7");
    EXPECT_TRUE(app.confirmaciones.empty());
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(json::parse((*r)->cuerpo), "no_encontrada");
}

} // namespace
} // namespace tinda
