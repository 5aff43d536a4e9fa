/*
 * Turns the main window's close and focus events into saved state and messages to the page. A
 * close request is cancelled and becomes a hide, after the size and the window states have been
 * saved. A focus change is passed on to the page, and gaining focus is also when the
 * reduced-transparency setting is compared with the last value. That value is held through a
 * shared pointer in the handler, so it outlives the registration call.
 */
#include "nucleo/ventana/eventos_ventana.hpp"

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "nucleo/comun/registro.hpp"
#include "nucleo/puente/eventos.hpp"
#include "nucleo/ventana/estado_ventanas.hpp"

namespace tinda::ventana {

using plataforma::EventoVentana;
using plataforma::TipoEventoVentana;

void registrar_eventos_ventana(plataforma::Aplicacion& app, plataforma::Ventana& principal,
                               bool transparencia_inicial) {
    // El último valor comunicado a la página; un byte atómico, se cambia de una vez.
    auto ultima = std::make_shared<std::atomic<std::uint8_t>>(transparencia_inicial ? 1 : 0);
    auto* ventana = &principal;
    principal.al_evento([&app, ventana, ultima](EventoVentana& e) {
        switch (e.tipo) {
        case TipoEventoVentana::CierrePedido: {
            e.impedir_cierre = true;
            guardar_tamano_ventana(app);
            guardar_estado_ventanas(app);
            if (auto r = ventana->ocultar(); !r)
                registro::aviso(registro::lib, "no se pudo ocultar la ventana: " + r.error());
            break;
        }
        case TipoEventoVentana::Enfoque: {
            const bool f = e.enfocada;
            if (auto r = puente::emitir(app, puente::Evento::Enfoque, {{"visible", f}}); !r)
                registro::aviso(registro::lib, "no se pudo avisar el enfoque: " + r.error());
            const bool reducida = app.transparencia_reducida();
            if (!f)
                break;
            // exchange stores the new value and returns the old one in a single step. With 0
            // stored and the setting now on, previa is false and the page is told; the next focus
            // finds 1 and stops here.
            const bool previa = ultima->exchange(reducida ? 1 : 0) != 0;
            if (previa == reducida)
                break;
            if (auto r =
                    puente::emitir(app, puente::Evento::Transparencia, {{"reducida", reducida}});
                !r)
                registro::aviso(registro::lib, "no se pudo avisar la transparencia: " + r.error());
            break;
        }
        case TipoEventoVentana::Otro:
            break;
        }
    });
}

} // namespace tinda::ventana
