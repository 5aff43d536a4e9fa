#pragma once

// Consultas al escritorio que no dependen de una ventana.

#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "linux/carpetas.hpp"
#include "nucleo/plataforma/ventana.hpp"

namespace tinda::gtk {

// Los ajustes de accesibilidad del escritorio con la clave de alto contraste, o nada si su
// esquema no está instalado. El que llama es dueño de la referencia.
GSettings* ajustes_alto_contraste();

// ¿Puede un archivo de este tipo de contenido ser un programa (ejecutable, guion, lanzador,
// paquete, instalador)? Abrirlo entonces pide antes el sí del usuario.
bool puede_ser_programa(const char* tipo);

// Geometría de GDK (lógica) pasada a píxeles físicos.
plataforma::Monitor monitor_fisico(GdkMonitor* monitor);

} // namespace tinda::gtk
