#pragma once

// El menú de la aplicación en GTK: un GMenu con dos GAction en la GtkApplication ("menu" para
// los elementos del programa, "sistema" para los de sistema). GTK lo exporta donde el
// escritorio muestra los menús de aplicación, y cada ventana lo enseña como barra al pulsar y
// soltar Alt. Los atajos van en la aplicación: valen siempre, también con el foco en la página.
// Todo en el hilo principal.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/descripcion_menu.hpp"

namespace tinda::gtk {

class AplicacionGtk;

// "CmdOrCtrl+Shift+K" → "<Primary><Shift>k". El primero es el atajo; los demás, la misma
// tecla en otros sitios del teclado ("+" y el teclado numérico para acercar y alejar). Error:
// lo que GTK no acepta.
Resultado<std::vector<std::string>> aceleradores_gtk(std::string_view acelerador);

class MenuGtk {
public:
    explicit MenuGtk(AplicacionGtk& app);
    ~MenuGtk();
    MenuGtk(const MenuGtk&) = delete;
    MenuGtk& operator=(const MenuGtk&) = delete;

    Resultado<void> instalar(const plataforma::BarraMenu& barra,
                             std::function<void(const std::string&)> al_elegir);
    // Nulo hasta instalar.
    GMenuModel* modelo() const { return G_MENU_MODEL(modelo_); }
    // El elemento de edición cuyo atajo es esta tecla, que la vista no atendió (edicion_gtk.cpp).
    std::optional<plataforma::Rol> edicion_sin_atender(const GdkEventKey* e) const;

private:
    static void al_elegir(GSimpleAction*, GVariant* parametro, gpointer yo);
    static void al_elegir_sistema(GSimpleAction*, GVariant* parametro, gpointer yo);
    void sistema(std::string_view nombre);
    void acerca_de();
    // Anota los atajos de un elemento de edición; devuelve el que enseña el menú.
    std::string anotar_edicion(plataforma::Rol rol, const std::vector<std::string>& atajos);

    struct TeclaEdicion {
        guint tecla = 0;
        GdkModifierType modificadores{};
        plataforma::Rol rol{};
    };
    std::vector<TeclaEdicion> edicion_;

    AplicacionGtk& app_;
    GMenu* modelo_ = nullptr;
    GSimpleAction* accion_ = nullptr;
    GSimpleAction* accion_sistema_ = nullptr;
    GtkWidget* acerca_ = nullptr; // la ventana "Acerca de" abierta (puntero débil)
    std::function<void(const std::string&)> al_elegir_;
};

} // namespace tinda::gtk
