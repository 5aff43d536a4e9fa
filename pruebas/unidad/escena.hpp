#pragma once

// La escena de las pruebas de la lógica: la aplicación en memoria con su entorno y una carpeta
// temporal propia. Cada prueba añade lo suyo con las ayudas (ajustes, ventanas, la página) y
// su escena deriva de esta con lo que solo ella usa.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "carpeta_temporal.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/aplicacion/comandos.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/puente/acceso.hpp"
#include "nucleo/puente/puente.hpp"
#include "plataforma_falsa/cliente_sin_red.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::prueba {

// Llama al comando como la página: (estado HTTP, cuerpo JSON). Sin correr los trabajadores, lo
// que vaya a ellos queda pendiente.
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

// App: la aplicación falsa o una derivada con algo cambiado.
template <class App = falsa::AplicacionFalsa> struct EscenaDe {
    CarpetaTemporal tmp;
    falsa::Entorno entorno;
    App app{entorno};

    // La configuración en la carpeta temporal y los ajustes de fábrica registrados.
    std::shared_ptr<ajustes::EstadoAjustes> con_ajustes() {
        app.config = tmp.ruta();
        auto a = std::make_shared<ajustes::EstadoAjustes>(ajustes::Ajustes{});
        app.estado().registrar(a);
        return a;
    }

    falsa::VentanaFalsa* crear_ventana(const std::string& etiqueta = "principal",
                                       const std::string& url = "") {
        plataforma::ConfigVentana c;
        c.etiqueta = etiqueta;
        c.url = url;
        EXPECT_TRUE(app.crear_ventana(c)) << etiqueta;
        return app.falsa(etiqueta);
    }
    falsa::VentanaFalsa* principal() { return app.falsa("principal"); }

    // Lo que el programa pone para la página: las reglas de acceso (lo local y el origen web),
    // la tabla de comandos y la ventana principal, desde la que llama.
    void para_la_pagina() {
        auto a = std::make_shared<puente::Autoridad>();
        EXPECT_TRUE(a->agregar(puente::capacidad_local()));
        EXPECT_TRUE(a->agregar(puente::capacidad_remota(*Url::analizar("http://localhost:5173/"))));
        app.estado().registrar(a);
        aplicacion::registrar_tabla_comandos(app);
        crear_ventana();
    }
    std::pair<int, nlohmann::json> llamar(const std::string& nombre,
                                          const std::string& cuerpo = "{}") {
        return llamar_como_pagina(app, nombre, cuerpo);
    }

    std::vector<std::string> eventos() const { return app.emitidos_en_texto(); }
};

using Escena = EscenaDe<>;

// El armazón en memoria, para el arranque entero: su aplicación es app, con la configuración y
// los registros en la carpeta temporal.
struct EscenaArmazon {
    CarpetaTemporal tmp;
    falsa::Entorno entorno;
    falsa::ArmazonFalso armazon{entorno};
    falsa::AplicacionFalsa& app = armazon.app;
    // Sin arrancar, la fábrica de clientes HTTP (una sin red) la pone la escena.
    explicit EscenaArmazon(bool con_fabrica = true) {
        app.config = tmp.ruta() / "config";
        app.registros = tmp.ruta() / "logs";
        if (con_fabrica)
            falsa::registrar_fabrica_sin_red(app);
    }
    // El arranque deja el registro escribiendo en la carpeta temporal: se cierra antes de
    // borrarla, y la prueba siguiente empieza sin él.
    ~EscenaArmazon() { (void)registro::iniciar(std::nullopt); }
    EscenaArmazon(const EscenaArmazon&) = delete;
    EscenaArmazon& operator=(const EscenaArmazon&) = delete;
};

} // namespace tinda::prueba
