#include "plataforma_gtk/bandeja_gtk.hpp"

#include <exception>
#include <functional>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

using Eleccion = std::function<void(const std::string&)>;

// Lo que lleva cada señal "activate": el manejador del núcleo (compartido) y el id.
struct DatosSenal {
    std::shared_ptr<Eleccion> al_elegir;
    std::string id;
};

// El clic en el menú llega por dbusmenu sin ficha de activación (ni appindicator ni dbusmenu la
// piden al escritorio): "abrir" presenta la ventana sin ficha y, si no le dan el foco, la deja
// pidiendo atención.
void al_activar(GtkMenuItem* item, gpointer dato) {
    auto* d = static_cast<DatosSenal*>(dato);
    // dbusmenu entrega "clicked" también a los elementos desactivados (cualquiera en el bus
    // puede mandarlo): un elemento desactivado no se puede elegir.
    if (!d->al_elegir || !*d->al_elegir || !gtk_widget_is_sensitive(GTK_WIDGET(item)))
        return;
    sin_excepciones(registro::bandeja, "la bandeja", [d] { (*d->al_elegir)(d->id); });
}

void borrar_datos(gpointer dato, GClosure*) {
    delete static_cast<DatosSenal*>(dato);
}

// Un elemento del menú; guarda su propia referencia al widget, así que sigue siendo válido
// aunque el menú ya no exista.
class ElementoMenuGtk : public plataforma::ElementoMenu,
                        public std::enable_shared_from_this<ElementoMenuGtk> {
public:
    ElementoMenuGtk(GtkWidget* item, gulong manejador)
        : item_(GTK_MENU_ITEM(g_object_ref(item))), manejador_(manejador) {}
    ~ElementoMenuGtk() override { g_object_unref(item_); }
    ElementoMenuGtk(const ElementoMenuGtk&) = delete;
    ElementoMenuGtk& operator=(const ElementoMenuGtk&) = delete;

    Resultado<void> poner_texto(const std::string& texto) override {
        en_principal_o_ya(
            [yo = shared_from_this(), texto] { gtk_menu_item_set_label(yo->item_, texto.c_str()); },
            registro::bandeja, "el menú de la bandeja");
        return {};
    }
    Resultado<void> poner_activo(bool activo) override {
        en_principal_o_ya(
            [yo = shared_from_this(), activo] {
                gtk_widget_set_sensitive(GTK_WIDGET(yo->item_), activo ? TRUE : FALSE);
            },
            registro::bandeja, "el menú de la bandeja");
        return {};
    }
    Resultado<void> poner_marcado(bool marcado) override {
        if (!GTK_IS_CHECK_MENU_ITEM(item_))
            return fallo("el elemento no es marcable");
        en_principal_o_ya(
            [yo = shared_from_this(), marcado] {
                // Cambiar la marca emite "activate": no es una elección del usuario.
                g_signal_handler_block(yo->item_, yo->manejador_);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(yo->item_),
                                               marcado ? TRUE : FALSE);
                g_signal_handler_unblock(yo->item_, yo->manejador_);
            },
            registro::bandeja, "el menú de la bandeja");
        return {};
    }

private:
    GtkMenuItem* item_;
    gulong manejador_;
};

// Sin vigilante de StatusNotifierItem en el bus, el indicador cae a un GtkStatusIcon, que es
// XEmbed: solo existe en X11. En otra pantalla (Wayland) no hay bandeja de reserva, y crearla
// daría avisos críticos de GTK; el icono aparece cuando llegue un vigilante.
struct IndicadorTinda {
    AppIndicator padre;
};
struct IndicadorTindaClass {
    AppIndicatorClass padre;
};

G_DEFINE_TYPE(IndicadorTinda, indicador_tinda, APP_INDICATOR_TYPE)

GtkStatusIcon* reserva_solo_x11(AppIndicator* indicador) {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return nullptr;
    auto* padre = APP_INDICATOR_CLASS(indicador_tinda_parent_class);
    return padre->fallback != nullptr ? padre->fallback(indicador) : nullptr;
}

void indicador_tinda_class_init(IndicadorTindaClass* clase) {
    APP_INDICATOR_CLASS(clase)->fallback = reserva_solo_x11;
}

void indicador_tinda_init(IndicadorTinda*) {}

} // namespace

Resultado<std::unique_ptr<BandejaGtk>>
BandejaGtk::crear(const plataforma::ConfigBandeja& config,
                  const std::optional<std::filesystem::path>& icono) {
    std::unique_ptr<BandejaGtk> b(new BandejaGtk());
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    b->menu_ = menu;
    auto al_elegir = std::make_shared<Eleccion>(config.al_elegir);
    for (const auto& e : config.entradas) {
        GtkWidget* item = nullptr;
        switch (e.tipo) {
        case plataforma::TipoEntradaMenu::Separador:
            item = gtk_separator_menu_item_new();
            break;
        case plataforma::TipoEntradaMenu::Marcable:
            item = gtk_check_menu_item_new_with_label(e.texto.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.marcado ? TRUE : FALSE);
            break;
        case plataforma::TipoEntradaMenu::Elemento:
            item = gtk_menu_item_new_with_label(e.texto.c_str());
            break;
        }
        if (item == nullptr)
            return fallo("no se pudo crear el elemento " + e.id);
        gtk_widget_set_sensitive(item, e.activo ? TRUE : FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        if (e.tipo == plataforma::TipoEntradaMenu::Separador)
            continue;
        // "activate" y no "toggled": la marca la pone el núcleo después de decidir.
        const gulong manejador =
            g_signal_connect_data(item, "activate", G_CALLBACK(al_activar),
                                  new DatosSenal{al_elegir, e.id}, &borrar_datos, GConnectFlags(0));
        b->elementos_[e.id] = std::make_shared<ElementoMenuGtk>(item, manejador);
    }
    gtk_widget_show_all(menu);

    const std::string nombre_icono = icono ? icono->string() : std::string();
    // Lo mismo que app_indicator_new, con la reserva limitada a X11.
    auto* indicador =
        APP_INDICATOR(g_object_new(indicador_tinda_get_type(), "id", config.id.c_str(), "category",
                                   "Communications", "icon-name", nombre_icono.c_str(), nullptr));
    if (indicador == nullptr)
        return fallo("no se pudo crear el icono de la bandeja");
    b->indicador_ = indicador;
    app_indicator_set_title(indicador, config.titulo.c_str());
    app_indicator_set_menu(indicador, GTK_MENU(menu));
    app_indicator_set_status(indicador, APP_INDICATOR_STATUS_ACTIVE);
    return b;
}

void BandejaGtk::poner_titulo(const std::string& titulo) {
    if (indicador_ != nullptr)
        app_indicator_set_title(APP_INDICATOR(indicador_), titulo.c_str());
}

BandejaGtk::~BandejaGtk() {
    if (indicador_ != nullptr)
        g_object_unref(indicador_);
    if (menu_ != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(menu_));
        g_object_unref(menu_);
    }
}

} // namespace tinda::gtk
