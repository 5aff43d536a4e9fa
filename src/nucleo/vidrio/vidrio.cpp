/*
 * Applies the window's glass effect and keeps the setting, the effect really obtained and the page
 * in agreement. Startup and the page's command both go through aplicar_vidrio, which prefers the
 * liquid effect, falls back to the classic one and returns what it achieved. That result is stored
 * in the shared settings state, from which the state query later reads it. The command also saves
 * the settings to disk before touching the window and emits an event with the outcome.
 */
#include "nucleo/vidrio/vidrio.hpp"

#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/eventos.hpp"

namespace tinda::vidrio {

namespace {

using json = nlohmann::ordered_json;

const plataforma::PeticionVidrioLiquido poner_liquido{true, 0, std::nullopt, 16};
const plataforma::PeticionVidrioLiquido quitar_liquido{false, 0, std::nullopt, 0};

// Without settings state, or with a broken lock, the stored type simply stays as it was.
void guardar_tipo(plataforma::Aplicacion& app, TipoVidrio tipo) {
    auto estado = app.estado().obtener<ajustes::EstadoAjustes>();
    if (!estado)
        return;
    auto g = estado->vidrio_actual.bloquear();
    if (!g.roto())
        *g = std::string(texto_vidrio(tipo));
}

json estado_vidrio(bool activo, std::string_view tipo, unsigned intensidad) {
    return {{"activo", activo}, {"tipo", tipo}, {"intensidad", intensidad}};
}

} // namespace

std::string_view texto_vidrio(TipoVidrio tipo) {
    switch (tipo) {
    case TipoVidrio::Liquido:
        return "liquido";
    case TipoVidrio::Clasico:
        return "clasico";
    case TipoVidrio::Ninguno:
        return "ninguno";
    }
    return "ninguno";
}

// The returned type can differ from what was asked: with activo true and both effects refused it
// is Ninguno.
TipoVidrio aplicar_vidrio(plataforma::Aplicacion& app, plataforma::Ventana& ventana, bool activo) {
    const bool liquido = app.vidrio_liquido_disponible();
    if (activo) {
        if (liquido) {
            auto r = ventana.vidrio_liquido(poner_liquido);
            if (r) {
                // The classic effect is removed only once the liquid one is in place, so the two
                // do not stay stacked. If the removal fails it is logged, and the result is still
                // Liquido.
                if (auto q = ventana.poner_efectos({}); !q)
                    registro::aviso(registro::vidrio,
                                    "no se pudo quitar el vidrio clásico: " + q.error());
                return TipoVidrio::Liquido;
            }
            registro::aviso(registro::vidrio,
                            "vidrio líquido rechazado, se usa el clásico: " + r.error());
        }
        if (auto r = ventana.poner_efectos({"sidebar"}); !r) {
            registro::aviso(registro::vidrio, "no se pudo poner el vidrio clásico: " + r.error());
            return TipoVidrio::Ninguno;
        }
        return TipoVidrio::Clasico;
    }
    // Switching off tries to remove both effects, since either may be in place; a failure in the
    // first does not stop the second.
    if (liquido)
        if (auto r = ventana.vidrio_liquido(quitar_liquido); !r)
            registro::aviso(registro::vidrio, "no se pudo quitar el vidrio líquido: " + r.error());
    if (auto r = ventana.poner_efectos({}); !r)
        registro::aviso(registro::vidrio, "no se pudo quitar el vidrio clásico: " + r.error());
    return TipoVidrio::Ninguno;
}

void vidrio_al_arrancar(plataforma::Aplicacion& app, plataforma::Ventana& principal) {
    bool activo = true; // un cerrojo roto cuenta como vidrio querido
    if (auto estado = app.estado().obtener<ajustes::EstadoAjustes>())
        if (auto copia = estado->ajustes.copia())
            activo = copia->vidrio;
    const auto tipo = aplicar_vidrio(app, principal, activo);
    registro::info(registro::lib, "vidrio: " + std::string(texto_vidrio(tipo)));
    guardar_tipo(app, tipo);
}

// Runs in a fixed order: check the range, change the settings under the lock, save them, apply the
// effect, tell the page. An intensity of 101 is refused before anything changes, and an absent one
// keeps the stored value.
Resultado<json> tinda_vidrio(plataforma::Aplicacion& app, bool activo,
                             std::optional<std::int64_t> intensidad) {
    if (intensidad && (*intensidad < 0 || *intensidad > 100))
        return fallo("intensidad_no_valida");
    auto estado = app.estado().obtener<ajustes::EstadoAjustes>();
    if (!estado)
        return fallo(puente::error_pagina::ajustes_bloqueados);
    ajustes::Ajustes copia;
    {
        auto g = estado->ajustes.bloquear();
        if (g.roto())
            return fallo(puente::error_pagina::ajustes_bloqueados);
        g->vidrio = activo;
        // The range check above guarantees 0 to 100, so the narrowing to eight bits loses nothing.
        if (intensidad)
            g->intensidad = static_cast<std::uint8_t>(*intensidad);
        // The copy lets the disk write happen after the lock is released, and the file and the
        // answer then carry the same values.
        copia = *g;
    }
    if (auto r =
            ajustes::guardar_ajustes(ajustes::ruta_ajustes(app.carpeta_configuracion()), copia);
        !r) {
        registro::aviso(registro::lib, "no se pudo guardar el ajuste del vidrio: " + r.error());
        return fallo(puente::error_pagina::no_se_guardo);
    }
    // Without a main window the type remains Ninguno, yet the setting is already saved and the
    // event still goes out.
    auto tipo = TipoVidrio::Ninguno;
    if (auto* v = app.ventana(puente::ventana_principal))
        tipo = aplicar_vidrio(app, *v, activo);
    guardar_tipo(app, tipo);
    // activo is what was asked and tipo what was obtained, so true can come with "clasico" or even
    // "ninguno".
    auto resultado = estado_vidrio(activo, texto_vidrio(tipo), copia.intensidad);
    if (auto r = puente::emitir(app, puente::Evento::Vidrio, resultado); !r)
        registro::aviso(registro::lib, "no se pudo avisar el cambio de vidrio: " + r.error());
    return resultado;
}

// Each part has its own fallback: a settings lock that cannot be read leaves the defaults, and an
// unreadable type leaves "ninguno", without spoiling the other.
json tinda_vidrio_estado(plataforma::Aplicacion& app) {
    ajustes::Ajustes a; // por defecto si el cerrojo está roto
    std::string tipo(texto_vidrio(TipoVidrio::Ninguno));
    if (auto estado = app.estado().obtener<ajustes::EstadoAjustes>()) {
        if (auto copia = estado->ajustes.copia())
            a = *copia;
        if (auto t = estado->vidrio_actual.copia())
            tipo = *t;
    }
    return estado_vidrio(a.vidrio, tipo, a.intensidad);
}

} // namespace tinda::vidrio
