#pragma once

// Lo que todo el backend necesita en los retornos de GLib, GTK y WebKit: que ninguna excepción
// salga de ellos, y llevar trabajo al hilo del bucle principal.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <glib.h>

#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/resultado.hpp"

namespace tinda::gtk {

// Corre f; una excepción se registra con el objetivo dado y da false.
template <class F> bool sin_excepciones(std::string_view objetivo, const char* donde, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        registro::error(objetivo, std::string("excepción en ") + donde + ": " + e.what());
    } catch (...) {
        registro::error(objetivo, std::string("excepción en ") + donde);
    }
    return false;
}

// Ninguna excepción sale de una señal de GTK o WebKit: lo que dé f, o si_falla si lanza.
template <class F> auto proteger(const char* donde, F&& f, decltype(f()) si_falla) {
    auto r = si_falla;
    sin_excepciones(registro::lib, donde, [&] { r = f(); });
    return r;
}

// En el hilo dueño del contexto principal: ya, si es este; si no, en su próxima vuelta.
void en_principal_o_ya(std::function<void()> fn, std::string_view objetivo, const char* donde);

// El texto de un GError, que aquí se libera (error queda nulo); sin error, el respaldo. Con
// contexto, "contexto: texto". Es la única conversión: ningún GError se queda sin liberar.
std::string texto_gerror(GError*& error, std::string_view contexto = {},
                         std::string_view respaldo = "error desconocido");

// El mismo texto como fallo del proyecto.
inline Fallo fallo_gerror(GError*& error, std::string_view contexto = {},
                          std::string_view respaldo = "error desconocido") {
    return fallo(texto_gerror(error, contexto, respaldo));
}

// Abre una URI con la aplicación por defecto, con el contexto de lanzamiento de la pantalla.
Resultado<void> lanzar_por_defecto(const std::string& uri);

} // namespace tinda::gtk
