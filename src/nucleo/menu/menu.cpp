/*
 * Describes the menu bar in a given language, installs it and carries out the entry that is
 * chosen. describir_menu builds the bar as plain data; construir_menu removes the accelerators the
 * platform rejects and installs the result with al_elegir_menu as its callback. The prefix of an
 * action's id decides the route: page actions are checked against the described menu and emitted
 * to the web page, while app actions are handled here. Zoom changes go through the shared
 * settings, under their lock, before they reach the view and the settings file.
 */
#include "nucleo/menu/menu.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/permisos/gestor_permisos.hpp"
#include "nucleo/permisos/textos_permisos.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/ventana/principal.hpp"

namespace tinda::menu {

using plataforma::Accion;
using plataforma::BarraMenu;
using plataforma::ElementoBarra;
using plataforma::Predefinido;
using plataforma::Rol;
using plataforma::Separador;
using plataforma::Submenu;

namespace {

constexpr std::string_view prefijo_pagina = "tinda:";
constexpr std::string_view prefijo_app = "app:";

// La acción separa las palabras con "-"; la clave del catálogo, con "_".
std::string accion_de_clave(std::string_view clave) {
    // "tamano_real" becomes "tamano-real", the spelling that al_elegir_menu and zoom compare
    // against, so renaming a catalogue key also changes the action's id.
    std::string a(clave);
    std::replace(a.begin(), a.end(), '_', '-');
    return a;
}

// Stores the new level in the shared settings first, then applies it to the window and saves a
// copy to disk. Those last two steps are independent: if one fails it is logged, and the level in
// memory stays changed. Without registered settings nothing happens.
void zoom(plataforma::Aplicacion& app, plataforma::Ventana& principal, std::string_view accion) {
    auto estado = app.estado().obtener<ajustes::EstadoAjustes>();
    if (!estado)
        return;
    double nuevo = 1.0;
    ajustes::Ajustes copia;
    {
        // Solo leer, cambiar y copiar bajo el cerrojo; la vista y el archivo, después.
        auto g = ajustes::bloquear_ajustes(*estado);
        // "tamano-real" keeps the initial 1.0. Any name other than "acercar" counts as a step
        // down, so the caller must pass only the three zoom actions.
        if (accion != "tamano-real")
            nuevo = paso_de_zoom(accion == "acercar" ? 1 : -1, g->zoom);
        g->zoom = nuevo;
        copia = *g;
    }
    if (auto r = principal.poner_zoom(nuevo); !r)
        registro::aviso(registro::menu, "no se pudo aplicar el zoom: " + r.error());
    if (auto r =
            ajustes::guardar_ajustes(ajustes::ruta_ajustes(app.carpeta_configuracion()), copia);
        !r)
        registro::aviso(registro::menu, "no se pudo guardar el zoom: " + r.error());
}

} // namespace

// Each catalogue key serves twice, as the source of the label and, through accion_de_clave, of the
// id. Only the label changes with the language.
BarraMenu describir_menu(Idioma idioma) {
    const std::string_view marca = identidad().nombre_producto;
    auto et = [&](std::string_view clave) { return etiqueta(idioma, clave, marca); };
    auto pagina = [&](std::string_view clave, std::string acelerador) -> ElementoBarra {
        return Accion{std::string(prefijo_pagina) + accion_de_clave(clave), et(clave),
                      std::move(acelerador)};
    };
    auto nativo = [&](std::string_view clave, std::string acelerador) -> ElementoBarra {
        return Accion{std::string(prefijo_app) + accion_de_clave(clave), et(clave),
                      std::move(acelerador)};
    };
    auto sistema = [&](Rol rol, std::string_view clave,
                       std::vector<std::string> atajos = {}) -> ElementoBarra {
        return Predefinido{rol, et(clave), std::move(atajos)};
    };
    const ElementoBarra sep = Separador{};

    // Built apart from the other submenus because the loop below appends its numbered entries; the
    // final separator sets them off as a group.
    Submenu ir{et("ir"),
               {pagina("atras", "CmdOrCtrl+BracketLeft"),
                pagina("adelante", "CmdOrCtrl+BracketRight"), sep,
                pagina("conversacion_anterior", "Alt+ArrowUp"),
                pagina("conversacion_siguiente", "Alt+ArrowDown"),
                pagina("no_leida_siguiente", "Alt+Shift+ArrowDown"), sep}};
    for (int n = 1; n <= 9; ++n) {
        const std::string digito = std::to_string(n);
        // For n = 3 this gives the id "tinda:organizacion-3" and the accelerator "CmdOrCtrl+3". A
        // single digit key is used, which is why the loop ends at 9.
        ir.elementos.emplace_back(Accion{
            std::string(prefijo_pagina) + "organizacion-" + digito,
            sustituir(etiqueta(idioma, "organizacion", ""), "n", digito), "CmdOrCtrl+" + digito});
    }

    return {
        {std::string(marca),
         {sistema(Rol::AcercaDe, "acerca"), sep, pagina("configuracion", "CmdOrCtrl+Comma"),
          // Sin atajo: no es algo que se haga a menudo ni por error.
          Accion{std::string(prefijo_app) + "olvidar-permisos",
                 permisos::texto_olvidar_permisos(idioma), ""},
          sep, sistema(Rol::Ocultar, "ocultar"), sistema(Rol::OcultarOtros, "ocultar_otros"),
          sistema(Rol::MostrarTodo, "mostrar_todo"), sep, sistema(Rol::Salir, "salir")}},
        {et("archivo"),
         {pagina("nuevo_mensaje", "CmdOrCtrl+N"), sep,
          sistema(Rol::CerrarVentana, "cerrar_ventana")}},
        {et("edicion"),
         {sistema(Rol::Deshacer, "deshacer", {"CmdOrCtrl+Z"}),
          sistema(Rol::Rehacer, "rehacer", {"CmdOrCtrl+Shift+Z", "Ctrl+Y"}), sep,
          sistema(Rol::Cortar, "cortar"), sistema(Rol::Copiar, "copiar"),
          sistema(Rol::Pegar, "pegar"), sistema(Rol::SeleccionarTodo, "seleccionar_todo"), sep,
          pagina("buscar", "CmdOrCtrl+K")}},
        {et("ver"),
         {nativo("recargar", "CmdOrCtrl+R"), sep, nativo("acercar", "CmdOrCtrl+Equal"),
          nativo("alejar", "CmdOrCtrl+Minus"), nativo("tamano_real", "CmdOrCtrl+Digit0"), sep,
          sistema(Rol::PantallaCompleta, "pantalla_completa")}},
        std::move(ir),
        {et("ventana"),
         {sistema(Rol::Minimizar, "minimizar"), sistema(Rol::Zoom, "zoom"), sep,
          sistema(Rol::TraerAlFrente, "traer_frente")}},
        {et("ayuda"), {pagina("atajos", "CmdOrCtrl+Slash")}},
    };
}

// Finds the level nearest to the current zoom, then moves by paso positions and stays within the
// table. If the levels were 1.0, 1.1 and 1.25, a zoom of 1.2 would count as 1.25, and a step of -1
// would give 1.1. On a tie the earlier level wins, because the comparison is strict. The table
// must have at least one level.
double paso_de_zoom(int paso, double actual) {
    std::size_t mejor = 0;
    for (std::size_t i = 1; i < NIVELES_ZOOM.size(); ++i)
        if (std::abs(NIVELES_ZOOM[i] - actual) < std::abs(NIVELES_ZOOM[mejor] - actual))
            mejor = i;
    const auto ultimo = static_cast<long>(NIVELES_ZOOM.size()) - 1;
    // Signed arithmetic matters here: from index 0 a step of -1 gives -1, which clamp brings back
    // to 0, where an unsigned index would wrap around.
    const long destino = std::clamp(static_cast<long>(mejor) + paso, 0L, ultimo);
    return NIVELES_ZOOM[static_cast<std::size_t>(destino)];
}

// A rejected accelerator never stops the installation: the entry stays in the menu without it. The
// result is that of instalar_menu, and app must outlive the callback given to it.
Resultado<void> construir_menu(plataforma::Aplicacion& app, Idioma idioma) {
    auto barra = describir_menu(idioma);
    for (auto& submenu : barra)
        for (auto& elemento : submenu.elementos) {
            // Predefined entries may have several shortcuts, and each is judged alone: if "Ctrl+Y"
            // is rejected, redo keeps "CmdOrCtrl+Shift+Z" as long as that one is accepted.
            if (auto* p = std::get_if<Predefinido>(&elemento))
                std::erase_if(p->atajos, [&app](const std::string& atajo) {
                    auto rechazo = app.rechazo_de_acelerador(atajo);
                    if (rechazo)
                        registro::aviso(registro::menu,
                                        "acelerador \"" + atajo + "\" rechazado: " + *rechazo);
                    return rechazo.has_value();
                });
            auto* accion = std::get_if<Accion>(&elemento);
            // Separators and predefined entries give a null pointer here; an empty accelerator
            // means the action has none, so there is nothing to ask the platform.
            if (accion == nullptr || accion->acelerador.empty())
                continue;
            if (auto rechazo = app.rechazo_de_acelerador(accion->acelerador)) {
                registro::aviso(registro::menu, "acelerador \"" + accion->acelerador +
                                                    "\" rechazado para " + accion->id + ": " +
                                                    *rechazo);
                accion->acelerador.clear();
            }
        }
    return app.instalar_menu(barra, [&app](const std::string& id) { al_elegir_menu(app, id); });
}

// The list is built once, on the first call, from the menu description itself, so a page action
// added there is accepted without touching this function. The match is exact:
// "tinda:organizacion-9" passes and "tinda:organizacion-10" does not.
bool es_accion_de_pagina(std::string_view id) {
    // Los identificadores no dependen del idioma: basta una descripción.
    static const std::vector<std::string> propias = [] {
        std::vector<std::string> ids;
        for (const auto& submenu : describir_menu(Idioma::es))
            for (const auto& elemento : submenu.elementos)
                if (const auto* a = std::get_if<Accion>(&elemento);
                    a != nullptr && a->id.starts_with(prefijo_pagina))
                    ids.push_back(a->id);
        return ids;
    }();
    return std::find(propias.begin(), propias.end(), id) != propias.end();
}

void al_elegir_menu(plataforma::Aplicacion& app, std::string_view id) {
    if (id.starts_with(prefijo_pagina)) {
        // La acción se puede activar desde el bus de sesión con cualquier texto: a la página
        // solo llegan las del menú.
        if (!es_accion_de_pagina(id)) {
            registro::aviso(registro::menu, "acción de menú desconocida: " + std::string(id));
            return;
        }
        // The page receives the name without its prefix, for example "organizacion-3". The main
        // window is shown before the event is emitted to it.
        const std::string accion(id.substr(prefijo_pagina.size()));
        ventana::mostrar_ventana_principal(app);
        if (auto r = app.emitir("tinda:menu", nlohmann::json{{"accion", accion}},
                                puente::ventana_principal);
            !r)
            registro::aviso(registro::menu,
                            "no se pudo mandar «" + accion + "» a la web: " + r.error());
        return;
    }
    if (!id.starts_with(prefijo_app))
        return; // la bandeja y lo demás no son de este menú
    // App actions, unlike page actions, do not bring up the main window; if it does not exist,
    // they end here without a log entry.
    auto* principal = app.ventana(puente::ventana_principal);
    if (principal == nullptr)
        return;
    const std::string_view accion = id.substr(prefijo_app.size());
    if (accion == "recargar") {
        if (auto r = principal->recargar(); !r)
            registro::aviso(registro::menu, "no se pudo recargar: " + r.error());
    } else if (accion == "acercar" || accion == "alejar" || accion == "tamano-real") {
        // These are the three names zoom can tell apart; a new zoom action has to be added in both
        // places.
        zoom(app, *principal, accion);
    } else if (accion == "olvidar-permisos") {
        if (auto permisos = app.estado().obtener<permisos::GestorPermisos>())
            permisos->olvidar();
    } else {
        // Reached by an "app:" id with no branch above, so a new native entry in describir_menu
        // also needs its case here.
        registro::aviso(registro::menu, "elemento de menú desconocido: " + std::string(accion));
    }
}

} // namespace tinda::menu
