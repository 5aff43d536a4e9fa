// La barra del menú de la aplicación en cada ventana, oculta hasta que se pulsa y suelta Alt.
// El modelo lo construye MenuGtk a partir de la descripción del núcleo; aquí solo se enseña,
// se esconde y se sigue el teclado.

#include "plataforma_gtk/ventana_gtk.hpp"

namespace tinda::gtk {

void VentanaGtk::poner_menu(GMenuModel* modelo) {
    if (destruida_ || barra_menu_ != nullptr || modelo == nullptr)
        return;
    barra_menu_ = gtk_menu_bar_new_from_model(modelo);
    gtk_widget_set_no_show_all(barra_menu_, TRUE);
    gtk_box_pack_start(GTK_BOX(caja_), barra_menu_, FALSE, FALSE, 0);
    g_signal_connect(barra_menu_, "deactivate", G_CALLBACK(al_desactivar_menu), this);
}

void VentanaGtk::alternar_menu() {
    if (gtk_widget_get_visible(barra_menu_)) {
        esconder_menu();
        return;
    }
    gtk_widget_show(barra_menu_);
    // Como F10: se abre el primer menú, con el teclado para recorrerlo.
    gtk_menu_shell_select_first(GTK_MENU_SHELL(barra_menu_), FALSE);
}

void VentanaGtk::esconder_menu() {
    if (barra_menu_ == nullptr || !gtk_widget_get_visible(barra_menu_))
        return;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(barra_menu_));
    gtk_widget_hide(barra_menu_);
}

void VentanaGtk::menu_al_cambiar_foco(bool enfocada) {
    solo_alt_ = false;
    // Con un menú abierto la barra sigue: el menú tiene el teclado, no es que se fuera el foco.
    if (!enfocada && barra_menu_ != nullptr &&
        gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(barra_menu_)) == nullptr)
        esconder_menu();
}

void VentanaGtk::soltar_menu() {
    if (barra_menu_ == nullptr)
        return;
    g_signal_handlers_disconnect_by_data(barra_menu_, this);
    barra_menu_ = nullptr;
}

gboolean VentanaGtk::al_tecla(GtkWidget*, GdkEventKey* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (v->barra_menu_ == nullptr)
        return FALSE;
    const bool alt = e->keyval == GDK_KEY_Alt_L || e->keyval == GDK_KEY_Alt_R;
    const auto otros = static_cast<guint>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK |
                                          GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
    if (e->type == GDK_KEY_PRESS) {
        // Alt con otra tecla, o con un botón o modificador ya pulsado, es un atajo, no el menú.
        v->solo_alt_ = alt && (e->state & otros) == 0;
        if (e->keyval == GDK_KEY_Escape && gtk_widget_get_visible(v->barra_menu_)) {
            v->esconder_menu();
            return TRUE;
        }
        return FALSE;
    }
    if (alt && v->solo_alt_ && (e->state & otros) == 0)
        v->alternar_menu();
    v->solo_alt_ = false;
    return FALSE;
}

void VentanaGtk::al_desactivar_menu(GtkMenuShell*, gpointer yo) {
    // Se eligió algo, Escape o un clic fuera: la barra vuelve a esconderse.
    auto* v = static_cast<VentanaGtk*>(yo);
    gtk_widget_hide(v->barra_menu_);
}

} // namespace tinda::gtk
