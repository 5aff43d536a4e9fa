/*
 * Builds the application menu as a GMenu and answers it through two actions with a string
 * parameter, one for the program's items and one for the system ones. Installing walks the bar
 * description once, names items by action plus target string, and gathers the shortcuts before
 * registering anything on the GtkApplication. Activation brings that same string back: program ids
 * go to the callback given at installation, while system names are compared in sistema, which acts
 * on the application or its active window. The AplicacionGtk must outlive the menu, because the
 * destructor still uses it to remove both actions.
 */
#include "plataforma_gtk/menu_gtk.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

using plataforma::Rol;

struct Tecla {
    std::string_view nombre;
    std::string_view gtk;
};

// Nombres de tecla de la gramática de atajos que no coinciden con los de GDK.
constexpr std::array<Tecla, 24> teclas{{
    {"Comma", "comma"},
    {"Period", "period"},
    {"Equal", "equal"},
    {"Plus", "plus"},
    {"Minus", "minus"},
    {"Slash", "slash"},
    {"Backslash", "backslash"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"Space", "space"},
    {"Enter", "Return"},
    {"Esc", "Escape"},
    {"Backspace", "BackSpace"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"PrintScreen", "Print"},
    {"Tab", "Tab"},
}};

// The match is exact, case included: "ctrl" gives nullopt, which aceleradores_gtk turns into an
// error. On Linux GTK reads <Primary> as Control.
std::optional<std::string_view> modificador(std::string_view m) {
    if (m == "CmdOrCtrl" || m == "CommandOrControl" || m == "Ctrl" || m == "Control")
        return "<Primary>";
    if (m == "Alt" || m == "Option")
        return "<Alt>";
    if (m == "Shift")
        return "<Shift>";
    if (m == "Super" || m == "Meta" || m == "Cmd" || m == "Command")
        return "<Super>";
    return std::nullopt;
}

// The table goes first, then single capitals are lowered ("K" gives "k") and "Digit5" gives "5".
// Anything else passes through unchanged, so a wrong name is only caught later, in comprobar.
std::string tecla_gtk(std::string_view t) {
    for (const auto& fila : teclas)
        if (fila.nombre == t)
            return std::string(fila.gtk);
    if (t.size() == 1 && t[0] >= 'A' && t[0] <= 'Z')
        return std::string(1, static_cast<char>(t[0] - 'A' + 'a'));
    if (t.size() == 6 && t.starts_with("Digit") && t[5] >= '0' && t[5] <= '9')
        return std::string(1, t[5]);
    return std::string(t); // "F11", "Home", "KP_Add"...: GTK dirá si los conoce
}

// gtk_accelerator_parse has no error return: it signals failure with a key of 0.
// gtk_accelerator_valid then refuses keys that cannot be a shortcut, such as a modifier on its
// own.
Resultado<void> comprobar(const std::string& acelerador) {
    guint tecla = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(acelerador.c_str(), &tecla, &mods);
    if (tecla == 0 || !gtk_accelerator_valid(tecla, mods))
        return fallo("GTK no acepta el atajo " + acelerador);
    return {};
}

// Nombre de la acción "sistema" de cada elemento de sistema, y su atajo en Linux. Ocultar a
// los otros y mostrar todo no tienen sentido aquí: no se ponen.
struct Sistema {
    Rol rol;
    const char* nombre;
    const char* atajo;
};

// Each nombre travels as the action's target and must be spelled exactly as in the comparisons of
// MenuGtk::sistema; a mismatch would give an item that does nothing. A null atajo registers no
// shortcut.
constexpr std::array<Sistema, 14> de_sistema{{
    {Rol::AcercaDe, "acerca", nullptr},
    {Rol::Ocultar, "ocultar", nullptr},
    {Rol::Salir, "salir", "<Primary>q"},
    {Rol::CerrarVentana, "cerrar-ventana", "<Primary>w"},
    // La vista web ya atiende Ctrl+Z, Ctrl+C...: atajos aquí se los quitarían a la página.
    {Rol::Deshacer, "deshacer", nullptr},
    {Rol::Rehacer, "rehacer", nullptr},
    {Rol::Cortar, "cortar", nullptr},
    {Rol::Copiar, "copiar", nullptr},
    {Rol::Pegar, "pegar", nullptr},
    {Rol::SeleccionarTodo, "seleccionar-todo", nullptr},
    {Rol::PantallaCompleta, "pantalla-completa", "F11"},
    {Rol::Minimizar, "minimizar", nullptr},
    {Rol::Zoom, "zoom", nullptr},
    {Rol::TraerAlFrente, "traer-al-frente", nullptr},
}};

// Null for a role outside the table; instalar then leaves the item out without an error.
const Sistema* sistema_de(Rol rol) {
    for (const auto& s : de_sistema)
        if (s.rol == rol)
            return &s;
    return nullptr;
}

// "app.menu" with "abrir" gives "app.menu::abrir". Menu items and shortcuts both take their name
// from here, so GTK can match one to the other.
std::string nombre_detallado(const char* accion, const std::string& objetivo) {
    // g_action_print_detailed_name no toma la referencia flotante: se hunde y se suelta aquí.
    g_autoptr(GVariant) valor = g_variant_ref_sink(g_variant_new_string(objetivo.c_str()));
    g_autofree gchar* d = g_action_print_detailed_name(accion, valor);
    return d;
}

// The array only borrows the strings of atajos and has to end in a null pointer. With atajos
// empty, that null is all there is, and the call removes the action's shortcuts.
void poner_atajos(GtkApplication* app, const std::string& detallado,
                  const std::vector<std::string>& atajos) {
    std::vector<const gchar*> lista;
    lista.reserve(atajos.size() + 1);
    for (const auto& a : atajos)
        lista.push_back(a.c_str());
    lista.push_back(nullptr);
    gtk_application_set_accels_for_action(app, detallado.c_str(), lista.data());
}

} // namespace

Resultado<std::vector<std::string>> aceleradores_gtk(std::string_view acelerador) {
    std::string mods;
    std::string_view resto = acelerador;
    std::size_t mas = 0;
    // Whatever precedes a "+" must be a modifier, so the plus key has to be written "Plus":
    // "Ctrl++" leaves "+" after the first turn, and the second finds an empty modifier and fails.
    while ((mas = resto.find('+')) != std::string_view::npos) {
        const auto m = modificador(resto.substr(0, mas));
        if (!m)
            return fallo("modificador desconocido: " + std::string(resto.substr(0, mas)));
        mods += *m;
        resto = resto.substr(mas + 1);
    }
    // Reached with an empty text or one ending in "+", such as "Ctrl+".
    if (resto.empty())
        return fallo("atajo sin tecla");
    const std::string tecla = tecla_gtk(resto);
    std::vector<std::string> r{mods + tecla};
    // "CmdOrCtrl+Equal" gives "<Primary>equal", "<Primary>plus" and "<Primary>KP_Add", in that
    // order. The first stays the main one.
    if (tecla == "equal")
        r.insert(r.end(), {mods + "plus", mods + "KP_Add"});
    else if (tecla == "minus")
        r.push_back(mods + "KP_Subtract");
    // One refused alternative rejects the whole shortcut.
    for (const auto& a : r)
        if (auto ok = comprobar(a); !ok)
            return fallo(ok.error());
    return r;
}

MenuGtk::MenuGtk(AplicacionGtk& app) : app_(app) {}

MenuGtk::~MenuGtk() {
    // The dialog is not destroyed here and may outlive this object; without this, GTK would later
    // write a null into freed memory.
    if (acerca_ != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(acerca_), reinterpret_cast<gpointer*>(&acerca_));
    GActionMap* mapa = G_ACTION_MAP(app_.gtk_app());
    // Both are null if instalar never got as far as creating them. The handlers go first, because
    // they carry this object as their data, and our own reference goes last, because the name
    // passed to the removal belongs to the action.
    for (GSimpleAction* a : {accion_, accion_sistema_}) {
        if (a == nullptr)
            continue;
        g_signal_handlers_disconnect_by_data(a, this);
        g_action_map_remove_action(mapa, g_action_get_name(G_ACTION(a)));
        g_object_unref(a);
    }
    if (modelo_ != nullptr)
        g_object_unref(modelo_);
}

Resultado<void> MenuGtk::instalar(const plataforma::BarraMenu& barra,
                                  std::function<void(const std::string&)> al_elegir) {
    // Installation happens once: modelo_ is set only after the whole bar has been read, so a call
    // that failed on a shortcut can be repeated.
    if (modelo_ != nullptr)
        return fallo("el menú ya está instalado");
    GtkApplication* app = app_.gtk_app();
    g_autoptr(GMenu) modelo = g_menu_new();
    // Atajos reunidos antes de tocar la aplicación: un error no deja nada a medias.
    std::vector<std::pair<std::string, std::vector<std::string>>> atajos;
    std::vector<std::string> solo_se_ensenan;
    for (const auto& submenu : barra) {
        g_autoptr(GMenu) elementos = g_menu_new();
        g_autoptr(GMenu) seccion = g_menu_new();
        // Los separadores de GMenu son secciones.
        auto cerrar_seccion = [&] {
            // Empty sections are dropped, so A, separator, separator, B yields just two: [A] and
            // [B]. Appending takes its own reference, which is why ours can be released before
            // starting the next section.
            if (g_menu_model_get_n_items(G_MENU_MODEL(seccion)) > 0)
                g_menu_append_section(elementos, nullptr, G_MENU_MODEL(seccion));
            g_object_unref(seccion);
            seccion = g_menu_new();
        };
        for (const auto& elemento : submenu.elementos) {
            if (std::holds_alternative<plataforma::Separador>(elemento)) {
                cerrar_seccion();
                continue;
            }
            std::string detallado;
            std::string visible;
            const std::string* texto = nullptr;
            if (const auto* a = std::get_if<plataforma::Accion>(&elemento)) {
                detallado = nombre_detallado("app.menu", a->id);
                texto = &a->texto;
                if (!a->acelerador.empty()) {
                    auto lista = aceleradores_gtk(a->acelerador);
                    if (!lista)
                        return fallo(lista.error());
                    // The shortcut is keyed by the same detailed name as the item, target
                    // included, since all program items share one action.
                    atajos.emplace_back(detallado, std::move(*lista));
                }
            } else {
                const auto& p = std::get<plataforma::Predefinido>(elemento);
                const Sistema* s = sistema_de(p.rol);
                if (s == nullptr)
                    continue;
                detallado = nombre_detallado("app.sistema", s->nombre);
                texto = &p.texto;
                if (s->atajo != nullptr)
                    atajos.emplace_back(detallado, std::vector<std::string>{s->atajo});
                // Stays empty when there is no shortcut to show, and the item then gets no "accel"
                // attribute.
                visible = anotar_edicion(p.rol, p.atajos);
            }
            g_autoptr(GMenuItem) item = g_menu_item_new(texto->c_str(), detallado.c_str());
            // Solo se enseña: registrado en la aplicación, se lo quitaría a la página.
            if (!visible.empty()) {
                g_menu_item_set_attribute(item, "accel", "s", visible.c_str());
                solo_se_ensenan.push_back(detallado);
            }
            g_menu_append_item(seccion, item);
        }
        // The last section has no separator after it, so without this call its items would be
        // lost.
        cerrar_seccion();
        g_menu_append_submenu(modelo, submenu.titulo.c_str(), G_MENU_MODEL(elementos));
    }

    // Nothing below returns an error. Stealing the pointer hands the reference to the member,
    // which the destructor releases.
    modelo_ = g_steal_pointer(&modelo);
    al_elegir_ = std::move(al_elegir);
    accion_ = g_simple_action_new("menu", G_VARIANT_TYPE_STRING);
    g_signal_connect(accion_, "activate", G_CALLBACK(&MenuGtk::al_elegir), this);
    accion_sistema_ = g_simple_action_new("sistema", G_VARIANT_TYPE_STRING);
    g_signal_connect(accion_sistema_, "activate", G_CALLBACK(&MenuGtk::al_elegir_sistema), this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(accion_));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(accion_sistema_));
    for (const auto& [detallado, lista] : atajos)
        poner_atajos(app, detallado, lista);
    // Donde el escritorio muestra los menús de aplicación; las ventanas no lo pintan solas.
    gtk_application_set_menubar(app, G_MENU_MODEL(modelo_));
    // GTK 3 registra como atajo de la aplicación el "accel" de cada elemento del menú: se quitan.
    for (const auto& detallado : solo_se_ensenan)
        poner_atajos(app, detallado, {});
    return {};
}

// An activation without a target, or with no callback set, is ignored. The exception guard matters
// because the caller is GLib's C code.
void MenuGtk::al_elegir(GSimpleAction*, GVariant* parametro, gpointer yo) {
    auto* m = static_cast<MenuGtk*>(yo);
    if (parametro == nullptr || !m->al_elegir_)
        return;
    std::string id = g_variant_get_string(parametro, nullptr);
    sin_excepciones(registro::menu, "el menú", [m, &id] { m->al_elegir_(id); });
}

void MenuGtk::al_elegir_sistema(GSimpleAction*, GVariant* parametro, gpointer yo) {
    auto* m = static_cast<MenuGtk*>(yo);
    if (parametro == nullptr)
        return;
    std::string nombre = g_variant_get_string(parametro, nullptr);
    sin_excepciones(registro::menu, "el menú", [m, &nombre] { m->sistema(nombre); });
}

// The first four names work without an active window; the others need one. An unknown name falls
// through every comparison and does nothing.
void MenuGtk::sistema(std::string_view nombre) {
    if (nombre == "acerca") {
        acerca_de();
        return;
    }
    if (nombre == "salir") {
        app_.salir();
        return;
    }
    if (nombre == "ocultar") {
        // Como ocultar en el sistema de origen, pero sin perder la ventana: se minimizan todas
        // y vuelven desde la barra de tareas.
        for (VentanaGtk* v : app_.ventanas_gtk())
            (void)v->minimizar();
        return;
    }
    if (nombre == "traer-al-frente") {
        // La activa, la última: queda encima y con el foco.
        VentanaGtk* activa = app_.ventana_activa();
        // Presenting a hidden window would show it, so hidden ones are skipped, as are those whose
        // visibility cannot be read.
        for (VentanaGtk* v : app_.ventanas_gtk())
            if (v != activa && v->visible().value_or(false))
                gtk_window_present(v->gtk_ventana());
        if (activa != nullptr)
            gtk_window_present(activa->gtk_ventana());
        return;
    }
    // El resto actúa sobre la ventana con el foco, si es nuestra.
    VentanaGtk* v = app_.ventana_activa();
    if (v == nullptr)
        return;
    if (nombre == "cerrar-ventana")
        gtk_window_close(v->gtk_ventana()); // la principal se oculta en su manejador
    else if (nombre == "deshacer")
        v->editar(WEBKIT_EDITING_COMMAND_UNDO);
    else if (nombre == "rehacer")
        v->editar(WEBKIT_EDITING_COMMAND_REDO);
    else if (nombre == "cortar")
        v->editar(WEBKIT_EDITING_COMMAND_CUT);
    else if (nombre == "copiar")
        v->editar(WEBKIT_EDITING_COMMAND_COPY);
    else if (nombre == "pegar") {
        // Files on the clipboard get the first chance; the ordinary paste command runs only when
        // pegar_archivos returns false, so one order never pastes twice.
        if (!v->pegar_archivos())
            v->editar(WEBKIT_EDITING_COMMAND_PASTE);
    } else if (nombre == "seleccionar-todo")
        v->editar(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    else if (nombre == "pantalla-completa")
        v->alternar_pantalla_completa();
    else if (nombre == "minimizar")
        (void)v->minimizar();
    else if (nombre == "zoom")
        (void)v->alternar_maximizado();
}

void MenuGtk::acerca_de() {
    // Una sola: la acción se puede activar desde el bus muchas veces seguidas.
    if (acerca_ != nullptr) {
        gtk_window_present(GTK_WINDOW(acerca_));
        return;
    }
    const std::string nombre(identidad().nombre_producto);
    const std::string version(identidad().version);
    GtkWidget* dialogo = gtk_about_dialog_new();
    auto* acerca = GTK_ABOUT_DIALOG(dialogo);
    gtk_about_dialog_set_program_name(acerca, nombre.c_str());
    gtk_about_dialog_set_version(acerca, version.c_str());
    // El icono de la aplicación, el mismo de sus ventanas, a un tamaño de diálogo.
    g_autoptr(GList) iconos = gtk_window_get_default_icon_list();
    if (iconos != nullptr) {
        auto* icono = GDK_PIXBUF(iconos->data);
        const int ancho = gdk_pixbuf_get_width(icono);
        const int alto = gdk_pixbuf_get_height(icono);
        constexpr int lado = 128;
        // Scales down to a width of 128 keeping the proportions: 512x256 becomes 128x64. The
        // division truncates, so 1000x4 would give a height of 0; std::max raises it to 1, as a
        // pixbuf needs a positive size.
        if (ancho > lado && alto > 0) {
            g_autoptr(GdkPixbuf) pequeno = gdk_pixbuf_scale_simple(
                icono, lado, std::max(1, alto * lado / ancho), GDK_INTERP_BILINEAR);
            gtk_about_dialog_set_logo(acerca, pequeno);
        } else {
            gtk_about_dialog_set_logo(acerca, icono);
        }
    }
    if (VentanaGtk* v = app_.ventana_activa())
        gtk_window_set_transient_for(GTK_WINDOW(dialogo), v->gtk_ventana());
    g_signal_connect(dialogo, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    acerca_ = dialogo;
    // Destroying the dialog on its response sets acerca_ back to null, so the next activation
    // builds a new one instead of presenting a dead widget.
    g_object_add_weak_pointer(G_OBJECT(dialogo), reinterpret_cast<gpointer*>(&acerca_));
    gtk_window_present(GTK_WINDOW(dialogo));
}

} // namespace tinda::gtk
