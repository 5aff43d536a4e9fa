/*
 * Builds the tray menu and carries out what the user picks in it. construir_bandeja reads the
 * start-with-session state, creates the tray and keeps handles to the two entries that change
 * later. The update entry goes to the shared state for other parts of the program, and the
 * markable one stays with the menu handler. Picks arrive by identifier at al_elegir_bandeja, which
 * also consults the shared PaqueteOfrecido to decide what the update entry does.
 */
#include "nucleo/bandeja/bandeja.hpp"

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/ventana/principal.hpp"

namespace tinda::bandeja {

using plataforma::EntradaMenu;
using plataforma::TipoEntradaMenu;

namespace {

// Fills both placeholders, "marca" and then "v", so the same helper serves the entries that carry
// the product name or the version.
std::string con_marca_y_version(TextoPosicional cual, Idioma idioma) {
    const auto& id = identidad();
    return sustituir(sustituir(texto(cual, idioma), "marca", id.nombre_producto), "v", id.version);
}

} // namespace

// The order here is the order of the menu. The last value is the mark, which starts from the state
// read at startup for the markable entry and is false for the rest.
std::vector<EntradaMenu> entradas_bandeja(Idioma idioma, bool al_iniciar_marcado) {
    return {
        {TipoEntradaMenu::Elemento, std::string(bandeja_abrir),
         con_marca_y_version(TextoPosicional::bandeja_abrir, idioma), true, false},
        {TipoEntradaMenu::Separador, "", "", true, false},
        {TipoEntradaMenu::Marcable, std::string(bandeja_al_iniciar),
         texto(TextoPosicional::bandeja_al_iniciar, idioma), true, al_iniciar_marcado},
        {TipoEntradaMenu::Elemento, std::string(bandeja_actualizar),
         con_marca_y_version(TextoPosicional::bandeja_al_dia, idioma), false, false},
        {TipoEntradaMenu::Separador, "", "", true, false},
        {TipoEntradaMenu::Elemento, std::string(bandeja_salir),
         con_marca_y_version(TextoPosicional::bandeja_salir, idioma), true, false},
    };
}

Resultado<void> construir_bandeja(plataforma::Aplicacion& app, Idioma idioma) {
    // If the state cannot be read, the entry starts unmarked and the tray is still built.
    bool marcado = false;
    if (auto r = app.inicio_con_sesion().activado())
        marcado = *r;
    else
        registro::aviso(registro::bandeja,
                        "no se pudo leer «abrir al iniciar sesión»: " + r.error());

    plataforma::ConfigBandeja config;
    config.id = std::string(id_bandeja);
    config.titulo = std::string(identidad().nombre_producto);
    // The icon is optional: without the resource the tray is created with its title and entries.
    if (auto icono = recurso_local("/icono.png"))
        config.icono_png = std::move(icono->datos);
    config.entradas = entradas_bandeja(idioma, marcado);
    // El manejador guarda su propia asa de "al_iniciar"; se rellena al crear la bandeja.
    auto al_iniciar = std::make_shared<std::shared_ptr<plataforma::ElementoMenu>>();
    // The outer pointer is shared with the handler, so the handle stored after creation is visible
    // to it. A pick that came before then would pass a null handle, which al_elegir_bandeja
    // accepts. The application is held by reference and must outlive the tray.
    config.al_elegir = [&app, al_iniciar](const std::string& id) {
        al_elegir_bandeja(app, id, al_iniciar->get());
    };

    auto elementos = app.crear_bandeja(config);
    if (!elementos)
        return fallo(elementos.error());
    // Both handles are required, so a tray that lacks either one counts as a failure, and preparar
    // then stops the startup.
    auto actualizar = elementos->find(std::string(bandeja_actualizar));
    auto marcable = elementos->find(std::string(bandeja_al_iniciar));
    if (actualizar == elementos->end() || marcable == elementos->end())
        return fallo("la bandeja no devolvió sus elementos");
    *al_iniciar = marcable->second;
    if (!app.estado().registrar(std::make_shared<plataforma::ElementoActualizar>(
            plataforma::ElementoActualizar{actualizar->second})))
        return fallo("el elemento de actualizar ya estaba registrado");
    (void)app.estado().registrar(std::make_shared<PaqueteOfrecido>());
    return {};
}

void al_elegir_bandeja(plataforma::Aplicacion& app, std::string_view id,
                       plataforma::ElementoMenu* al_iniciar) {
    if (id == bandeja_abrir) {
        ventana::mostrar_ventana_principal(app);
    } else if (id == bandeja_al_iniciar) {
        auto& facilidad = app.inicio_con_sesion();
        // The toggle starts from the state the system reports, not from the mark in the menu. If
        // it reports active, quiero is false, desactivar runs and the mark is cleared. If the
        // state cannot be read, the pick is taken as a wish to activate.
        const auto antes = facilidad.activado();
        const bool quiero = antes ? !*antes : true;
        const auto r = quiero ? facilidad.activar() : facilidad.desactivar();
        if (r) {
            // Failing to move the mark is only logged, because the setting itself has already
            // changed.
            if (al_iniciar != nullptr)
                if (auto m = al_iniciar->poner_marcado(quiero); !m)
                    registro::aviso(registro::bandeja, "no se pudo marcar el menú: " + m.error());
            return;
        }
        registro::aviso(registro::bandeja,
                        "no se pudo cambiar «abrir al iniciar sesión»: " + r.error());
        // La marca enseña el estado real, no el que se quería.
        const bool real = facilidad.activado().value_or(false);
        if (al_iniciar != nullptr)
            (void)al_iniciar->poner_marcado(real);
    } else if (id == bandeja_actualizar) {
        // With an offered package that has a URL, the pick opens it in the browser and the program
        // keeps running. Without one, the pick restarts the program.
        auto ofrecido = app.estado().obtener<PaqueteOfrecido>();
        if (auto url = ofrecido ? ofrecido->url() : std::nullopt) {
            if (auto r = app.abrir_fuera(*url); !r)
                registro::aviso(registro::bandeja,
                                "no se pudo abrir la actualización en el navegador: " + r.error());
            return;
        }
        app.reiniciar();
    } else if (id == bandeja_salir) {
        app.salir();
    } else {
        registro::aviso(registro::bandeja, "menú desconocido: " + std::string(id));
    }
}

} // namespace tinda::bandeja
