// Lo de escribir en la página que WebKitGTK deja al programa: deshacer y rehacer por teclado,
// el menú del botón derecho de una aplicación de chat, y la pantalla completa sin los botones
// propios por encima.

#include <algorithm>

#include "nucleo/comun/registro.hpp"
#include "nucleo/plataforma/menu_contextual.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"
#include "plataforma_gtk/menu_gtk.hpp"
#include "plataforma_gtk/ventana_gtk.hpp"

namespace tinda::gtk {

namespace {

using plataforma::ClaseContextual;

const char* orden_de(plataforma::Rol rol) {
    switch (rol) {
    case plataforma::Rol::Deshacer:
        return WEBKIT_EDITING_COMMAND_UNDO;
    case plataforma::Rol::Rehacer:
        return WEBKIT_EDITING_COMMAND_REDO;
    case plataforma::Rol::Cortar:
        return WEBKIT_EDITING_COMMAND_CUT;
    case plataforma::Rol::Copiar:
        return WEBKIT_EDITING_COMMAND_COPY;
    case plataforma::Rol::Pegar:
        return WEBKIT_EDITING_COMMAND_PASTE;
    case plataforma::Rol::SeleccionarTodo:
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
        return nullptr;
    }
}

ClaseContextual clase_de(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item))
        return ClaseContextual::Separador;
    switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        return ClaseContextual::Navegacion;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        return ClaseContextual::Marco;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return ClaseContextual::Inspector;
    default:
        return ClaseContextual::Otro;
    }
}

} // namespace

std::string MenuGtk::anotar_edicion(plataforma::Rol rol, const std::vector<std::string>& atajos) {
    if (orden_de(rol) == nullptr)
        return {};
    std::string visible;
    for (const auto& atajo : atajos) {
        auto gtk = aceleradores_gtk(atajo);
        if (!gtk)
            continue;
        for (const auto& a : *gtk) {
            TeclaEdicion t;
            t.rol = rol;
            gtk_accelerator_parse(a.c_str(), &t.tecla, &t.modificadores);
            if (t.tecla == 0)
                continue;
            edicion_.push_back(t);
            if (visible.empty())
                visible = a;
        }
    }
    return visible;
}

std::optional<plataforma::Rol> MenuGtk::edicion_sin_atender(const GdkEventKey* e) const {
    const auto modificadores = e->state & gtk_accelerator_get_default_mod_mask();
    const guint tecla = gdk_keyval_to_lower(e->keyval);
    // Con otra distribución (cirílico, griego) la tecla de la Z no da "z": vale la del primer
    // grupo, como en los atajos de GTK.
    guint en_grupo_0 = 0;
    gdk_keymap_translate_keyboard_state(
        gdk_keymap_get_for_display(gdk_window_get_display(e->window)), e->hardware_keycode,
        static_cast<GdkModifierType>(0), 0, &en_grupo_0, nullptr, nullptr, nullptr);
    for (const auto& t : edicion_)
        if (modificadores == t.modificadores &&
            (tecla == t.tecla || gdk_keyval_to_lower(en_grupo_0) == t.tecla))
            return t.rol;
    return std::nullopt;
}

void VentanaGtk::conectar_edicion() {
    // Después de la clase: WebKit se queda la tecla, la manda a la página y, si ni la página ni
    // el motor la atendieron, la vuelve a entregar a la ventana; solo entonces llega aquí. Así
    // la página puede usar Ctrl+Z para lo suyo (preventDefault) y el programa no se la quita.
    g_signal_connect_after(vista_, "key-press-event", G_CALLBACK(al_tecla_sin_atender), this);
    g_signal_connect(vista_, "enter-fullscreen", G_CALLBACK(al_entrar_completa_pagina), this);
    g_signal_connect(vista_, "leave-fullscreen", G_CALLBACK(al_salir_completa_pagina), this);
    g_signal_connect(vista_, "context-menu", G_CALLBACK(al_menu_contextual), this);
}

gboolean VentanaGtk::al_tecla_sin_atender(GtkWidget*, GdkEventKey* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    const MenuGtk* menu = v->app_.menu();
    if (menu == nullptr || e->window == nullptr)
        return FALSE;
    const auto rol = menu->edicion_sin_atender(e);
    if (!rol)
        return FALSE;
    v->editar(orden_de(*rol));
    return TRUE;
}

gboolean VentanaGtk::al_menu_contextual(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                        WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> elementos;
    std::vector<ClaseContextual> clases;
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        elementos.push_back(item);
        clases.push_back(clase_de(item));
    }
    const auto quedan = plataforma::elementos_que_quedan(clases);
    for (std::size_t i = 0; i < elementos.size(); ++i)
        if (std::find(quedan.begin(), quedan.end(), i) == quedan.end())
            webkit_context_menu_remove(menu, elementos[i]);
    // Sin nada que ofrecer no se abre un menú vacío.
    return quedan.empty() ? TRUE : FALSE;
}

bool VentanaGtk::a_pantalla_completa() const {
    return completa_pagina_ || (estado_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void VentanaGtk::ajustar_a_pantalla_completa() {
    // A pantalla completa (la página, F11 o el menú) los botones no tapan el contenido; las
    // zonas de arrastre tampoco mueven la ventana (lo decide el núcleo).
    if (controles_ != nullptr)
        gtk_widget_set_visible(controles_, !a_pantalla_completa());
}

// Sin manejar la señal: el motor sigue y pone (o quita) la ventana a pantalla completa.
gboolean VentanaGtk::al_entrar_completa_pagina(WebKitWebView*, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    v->completa_pagina_ = true;
    v->ajustar_a_pantalla_completa();
    return FALSE;
}

gboolean VentanaGtk::al_salir_completa_pagina(WebKitWebView*, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    v->completa_pagina_ = false;
    v->ajustar_a_pantalla_completa();
    return FALSE;
}

} // namespace tinda::gtk
