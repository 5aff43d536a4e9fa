#pragma once

// El esquema propio (tinda-app) en el contexto web compartido: el contenido local en el host
// "localhost" y el puente de órdenes en "ipc". Las peticiones llegan en el hilo principal.

#include <webkit2/webkit2.h>

namespace tinda::gtk {

class AplicacionGtk;

// Puente entre el contexto y la aplicación; la aplicación lo suelta (app = nullptr) al morir,
// y el contexto lo libera cuando ya no lo necesita.
struct EnlaceEsquema {
    AplicacionGtk* app;
};

// Registra el esquema (seguro y con CORS) y devuelve el enlace que debe soltar la aplicación.
EnlaceEsquema* registrar_esquema(WebKitWebContext* contexto, AplicacionGtk& app);

} // namespace tinda::gtk
