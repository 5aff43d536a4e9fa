/*
 * Decides whether an address is loaded in a view, handed to the desktop or dropped. The handlers
 * built by manejadores_de_navegacion feed navigations and new-window requests to two functions
 * that share one classification, and what leaves the program passes through a limiter common to
 * that window's handlers. New windows end up in a single secondary window, reused while it exists.
 * Download and permission handlers are taken from the shared state at build time, so they must be
 * registered there beforehand.
 */
#include "nucleo/ventana/navegacion.hpp"

#include <algorithm>
#include <memory>

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/permisos/gestor_permisos.hpp"
#include "nucleo/plataforma/entregas.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/estado_ventanas.hpp"

namespace tinda::ventana {

namespace {

// Folds ASCII letters alone, independent of locale; other bytes must match exactly. The size test
// comes first because std::equal gets no end for b and would read past a shorter one.
bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto bajar = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return bajar(x) == bajar(y);
           });
}

// Puerto con el de por defecto en lugar del ausente (ws y wss cuentan como http y https).
std::optional<std::uint16_t> puerto_efectivo(const Url& u) {
    if (u.puerto())
        return u.puerto();
    return puerto_por_defecto(u.esquema());
}

bool mismo_origen_web(const Url& a, const Url& b) {
    if (a.esquema() != b.esquema())
        return false;
    if (a.tiene_host() != b.tiene_host())
        return false;
    if (a.tiene_host() && !iguales_sin_mayusculas(a.hostname(), b.hostname()))
        return false;
    return puerto_efectivo(a) == puerto_efectivo(b);
}

constexpr const char* titulo_secundaria = "Tinda";

} // namespace

Navegacion clasificar_navegacion(const std::string& direccion, const Url& origen_web) {
    auto url = Url::analizar(direccion);
    if (!url)
        return Navegacion::Rechazada;
    const auto& esquema = url->esquema();
    if (esquema == esquema_local && url->hostname() == host_local)
        return Navegacion::Dentro;
    if (mismo_origen_web(*url, origen_web))
        return Navegacion::Dentro;
    if (esquema == "about")
        return url->pathname() == "blank" ? Navegacion::Dentro : Navegacion::Rechazada;
    if (esquema == "http" || esquema == "https" || esquema == "mailto" || esquema == "tel")
        return Navegacion::Fuera;
    return Navegacion::Rechazada;
}

Resultado<void> abrir_fuera(plataforma::Aplicacion& app, const std::string& direccion) {
    return app.abrir_fuera(direccion);
}

// Deliveries with a gesture from a foreign frame at 0, 400 and 1000 ms give Entregar, Seguida and
// Entregar: the comparison is strict, and the discarded one at 400 does not restart the interval.
DecisionSalida LimiteSalidas::decidir(const plataforma::HechosNavegacion& hechos,
                                      plataforma::Reloj::Instante ahora) {
    // El documento principal es de confianza: sus salidas no se cuentan.
    if (hechos.marco == plataforma::Marco::Principal)
        return DecisionSalida::Entregar;
    // Tested before the interval, so an attempt without a gesture leaves ultima_ untouched and
    // cannot use up the turn of a later one that has it.
    if (!hechos.gesto)
        return DecisionSalida::AjenaSinGesto;
    if (ultima_ && ahora - *ultima_ < intervalo_salidas)
        return DecisionSalida::Seguida;
    ultima_ = ahora;
    return DecisionSalida::Entregar;
}

namespace {

void salir_fuera(plataforma::Aplicacion& app, const std::string& direccion,
                 const plataforma::HechosNavegacion& hechos, LimiteSalidas& limite) {
    switch (limite.decidir(hechos, app.reloj().ahora())) {
    case DecisionSalida::Entregar:
        if (auto r = abrir_fuera(app, direccion); !r)
            registro::aviso(registro::lib, "no se pudo abrir fuera " +
                                               url_para_registro(direccion) + ": " + r.error());
        return;
    case DecisionSalida::AjenaSinGesto:
        registro::aviso(registro::lib,
                        "salida descartada: de un marco ajeno sin gesto del usuario: " +
                            url_para_registro(direccion));
        return;
    case DecisionSalida::Seguida:
        registro::aviso(registro::lib,
                        "salida descartada: demasiado seguida: " + url_para_registro(direccion));
        return;
    }
}

} // namespace

bool politica_navegacion(plataforma::Aplicacion& app, const Url& origen_web,
                         const std::string& direccion, const plataforma::HechosNavegacion& hechos,
                         LimiteSalidas& limite) {
    // The result tells the view whether to load. An address that goes outside also returns false,
    // even when the limiter discards it, so the view stays where it is.
    switch (clasificar_navegacion(direccion, origen_web)) {
    case Navegacion::Dentro:
        return true;
    case Navegacion::Fuera:
        salir_fuera(app, direccion, hechos, limite);
        return false;
    case Navegacion::Rechazada:
        registro::aviso(registro::lib, "navegación rechazada: " + url_para_registro(direccion));
        return false;
    }
    return false;
}

void titular_ventana(plataforma::Ventana& ventana, const std::string& titulo) {
    if (auto r = ventana.poner_titulo(titulo); !r)
        registro::aviso(registro::lib, "no se pudo titular la ventana: " + r.error());
}

// The handlers outlive this call, so they hold their own copy of origen_web and share ownership of
// the limiter; app is held by reference and must outlive the views.
plataforma::ManejadoresVista manejadores_de_navegacion(plataforma::Aplicacion& app,
                                                       const Url& origen_web,
                                                       bool con_ventanas_nuevas) {
    plataforma::ManejadoresVista m;
    // Uno por ventana: lo comparten sus navegaciones y sus ventanas nuevas.
    auto limite = std::make_shared<LimiteSalidas>();
    m.politica = [&app, origen_web, limite](const std::string& url,
                                            const plataforma::HechosNavegacion& hechos) {
        return politica_navegacion(app, origen_web, url, hechos, *limite);
    };
    if (con_ventanas_nuevas)
        m.ventana_nueva = [&app, origen_web, limite](const std::string& url,
                                                     const plataforma::HechosNavegacion& hechos) {
            atender_ventana_nueva(app, origen_web, url, hechos, *limite);
        };
    m.origen_archivos = [origen_web](const std::string& documento) {
        return plataforma::origen_que_recibe(documento, origen_web);
    };
    // Las dos ventanas: lo que baje la secundaria tampoco debe pisar nada.
    if (auto descargas = app.estado().obtener<DescargasDeVista>()) {
        m.inicio_descarga = descargas->inicio;
        m.destino_descarga = descargas->destino;
        m.fin_descarga = descargas->fin;
    }
    if (auto permisos = app.estado().obtener<permisos::GestorPermisos>()) {
        // The answer is not given here: the callback is moved on to the permission manager
        // together with the request.
        m.permiso = [permisos](const plataforma::PeticionPermiso& p,
                               std::function<void(bool)> respuesta) {
            permisos->pedir(p, std::move(respuesta));
        };
        m.captura = [permisos](const plataforma::EstadoCaptura& e) {
            permisos->al_cambiar_captura(e);
        };
    }
    return m;
}

void atender_ventana_nueva(plataforma::Aplicacion& app, const Url& origen_web,
                           const std::string& direccion, const plataforma::HechosNavegacion& hechos,
                           LimiteSalidas& limite) {
    auto url = Url::analizar(direccion);
    // clasificar_navegacion accepts about:blank as Dentro for a navigation, so about: has to be
    // turned away before it; otherwise a blank request would open or replace the secondary window.
    if (url && url->esquema() == "about") {
        registro::aviso(registro::lib, "ventana nueva rechazada: " + url_para_registro(direccion));
        return;
    }
    switch (clasificar_navegacion(direccion, origen_web)) {
    case Navegacion::Fuera:
        salir_fuera(app, direccion, hechos, limite);
        return;
    case Navegacion::Rechazada:
        registro::aviso(registro::lib, "ventana nueva rechazada: " + url_para_registro(direccion));
        return;
    case Navegacion::Dentro:
        break;
    }

    // Each step runs only if the one before succeeded, so the warning carries the first error. A
    // failure here does not lead to creating another window with the same label.
    if (auto* sec = app.ventana(puente::ventana_secundaria)) {
        auto r = sec->cargar(direccion);
        if (r)
            r = sec->mostrar();
        if (r)
            r = sec->enfocar();
        if (!r)
            registro::aviso(registro::lib,
                            "no se pudo reutilizar la ventana secundaria: " + r.error());
        return;
    }

    plataforma::ConfigVentana c;
    c.etiqueta = std::string(puente::ventana_secundaria);
    c.titulo = titulo_secundaria;
    c.url = direccion;
    c.tamano = {1040, 760};
    c.minimo = {720, 480};
    c.guion_api = puente::guion_api_pagina();
    // Passing false leaves ventana_nueva unset for the secondary window. The call also creates a
    // separate limiter, so its deliveries do not count against those of the window that opened it.
    c.manejadores = manejadores_de_navegacion(app, origen_web, false);
    c.manejadores.titulo = [&app](const std::string& titulo) {
        // The window is looked up at each title change because the handler is built before the
        // window exists, so there is no pointer to capture yet.
        if (auto* v = app.ventana(puente::ventana_secundaria))
            titular_ventana(*v, titulo);
    };
    auto creada = app.crear_ventana(c);
    if (!creada) {
        registro::aviso(registro::lib, "no se pudo abrir la ventana secundaria: " + creada.error());
        return;
    }
    restaurar_estado_ventana(app, **creada);
    (*creada)->al_evento([&app](plataforma::EventoVentana& e) {
        // Unlike the main window's handler, this one leaves impedir_cierre alone, so the close
        // goes ahead. The state is saved at the request, while the window can still be asked for
        // it.
        if (e.tipo == plataforma::TipoEventoVentana::CierrePedido)
            guardar_estado_ventanas(app);
    });
}

} // namespace tinda::ventana
