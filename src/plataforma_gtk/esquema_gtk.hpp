#pragma once

// El esquema propio (tinda-app) en el contexto web compartido: el contenido local en el host
// "localhost", el puente de órdenes en "ipc" y lo soltado o pegado en "entregado". Las peticiones
// llegan en el hilo principal.

#include <vector>

#include <webkit2/webkit2.h>

#include "nucleo/plataforma/entregas.hpp"

namespace tinda::gtk {

class AplicacionGtk;

// Puente entre el contexto y la aplicación; la aplicación lo suelta (app = nullptr) al morir.
// Lo liberan el contexto y la compilación de las reglas, si sigue en marcha, cuando ya nadie
// lo usa.
struct EnlaceEsquema {
    AplicacionGtk* app;
    int usos = 1; // el contexto, más uno mientras se compilan las reglas
    // Las reglas de contenido del puente, ya compiladas (referencia propia), y las vistas que
    // las esperan mientras se compilan (referencias propias).
    WebKitUserContentFilter* reglas = nullptr;
    bool compilando = false;
    std::vector<WebKitUserContentManager*> esperando;
    // Los archivos soltados o pegados que aún puede leer la página (host "entregado").
    plataforma::Entregas entregas;
};

// Las entregas del contexto, o nada si la aplicación ya lo soltó.
plataforma::Entregas* entregas_de(WebKitWebContext* contexto);

// Registra el esquema (seguro y con CORS) y devuelve el enlace que debe soltar la aplicación.
EnlaceEsquema* registrar_esquema(WebKitWebContext* contexto, AplicacionGtk& app);

// Pone en el gestor de contenido de una vista las reglas que impiden a los marcos que no pueden
// llamar mandar peticiones al puente (ManejadorComandos::reglas_marcos). Se compilan una vez,
// con la primera vista; las que llegan mientras tanto las reciben al acabar.
void poner_reglas_puente(WebKitWebContext* contexto, WebKitUserContentManager* contenido);

} // namespace tinda::gtk
