#pragma once

// El esquema propio (tinda-app) en el contexto web compartido: el contenido local en el host
// "localhost" y el puente de órdenes en "ipc". Las peticiones llegan en el hilo principal.

#include <deque>
#include <memory>

#include <webkit2/webkit2.h>

namespace tinda::gtk {

class AplicacionGtk;

struct OrdenEnCurso;

// Puente entre el contexto y la aplicación; la aplicación lo suelta (app = nullptr) al morir.
// Lo liberan el contexto y la última lectura de cuerpo pendiente, cuando ya nadie lo usa.
struct EnlaceEsquema {
    AplicacionGtk* app;
    // Órdenes admitidas cuyo cuerpo se está leyendo, en orden de llegada: se atienden en ese
    // orden aunque sus lecturas acaben en otro.
    std::deque<std::shared_ptr<OrdenEnCurso>> cola;
    int usos = 1; // el contexto, más una por orden en la cola
};

// Registra el esquema (seguro y con CORS) y devuelve el enlace que debe soltar la aplicación.
EnlaceEsquema* registrar_esquema(WebKitWebContext* contexto, AplicacionGtk& app);

} // namespace tinda::gtk
