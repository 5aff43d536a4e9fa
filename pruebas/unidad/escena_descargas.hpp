#pragma once

// La escena de las descargas: el gestor registrado, con la carpeta de descargas en la temporal
// y el cliente guionado.

#include <memory>

#include "cliente_guionado.hpp"
#include "escena.hpp"
#include "nucleo/descargas/gestor.hpp"

namespace tinda::prueba {

struct EscenaDescargas : Escena {
    std::shared_ptr<ClienteGuionado> cliente = std::make_shared<ClienteGuionado>();
    std::shared_ptr<descargas::GestorDescargas> g;
    EscenaDescargas() {
        app.descargas = tmp.ruta();
        g = std::make_shared<descargas::GestorDescargas>(app, cliente);
        app.estado().registrar(g);
    }
};

// Para llamar como la página; toda petición recibe "ok".
struct EscenaDescargasPagina : EscenaDescargas {
    EscenaDescargasPagina() {
        cliente->por_defecto = Guion{200, 2, {"ok"}};
        para_la_pagina();
    }
};

} // namespace tinda::prueba
