#pragma once

// Lo que las pruebas de los comandos comparten: la aplicación en memoria con las reglas de
// acceso y los comandos del programa y su ventana principal, y una llamada hecha como la
// haría la página.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nucleo/aplicacion/comandos.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/puente/acceso.hpp"
#include "nucleo/puente/puente.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::prueba {

inline void preparar_para_la_pagina(falsa::AplicacionFalsa& app) {
    auto a = std::make_shared<Autoridad>();
    (void)a->agregar(capacidad_local());
    (void)a->agregar(capacidad_remota(*Url::analizar("http://localhost:5173/")));
    app.estado().registrar(a);
    registrar_tabla_comandos(app);
    plataforma::ConfigVentana c;
    c.etiqueta = "principal";
    (void)app.crear_ventana(c);
}

// (estado HTTP, cuerpo JSON). Sin correr los trabajadores, lo que vaya a ellos queda pendiente.
inline std::pair<int, nlohmann::json> llamar_como_pagina(falsa::AplicacionFalsa& app,
                                                         const std::string& nombre,
                                                         const std::string& cuerpo,
                                                         bool correr_trabajadores = true) {
    puente::Peticion p{"POST", "http://localhost:5173", "/" + nombre, "principal", cuerpo};
    std::optional<puente::Respuesta> r;
    puente::atender(app, p, [&](puente::Respuesta x) { r = std::move(x); });
    if (correr_trabajadores)
        app.ejecutor_.ejecutar_pendientes();
    EXPECT_TRUE(r.has_value()) << nombre;
    if (!r)
        return {0, nullptr};
    return {r->estado, nlohmann::json::parse(r->cuerpo)};
}

} // namespace tinda::prueba
