// Archivos que llegan a la página desde otro programa: arrastrados sobre la vista o pegados.
// WebKitGTK (2.50) no da acceso a los archivos de un arrastre; el permiso lo da el gesto, y
// solo si viene de otro programa (un arrastre de la propia página puede llevar cualquier
// text/uri-list). Lo decide el núcleo (plataforma/entregas); aquí se traduce: se toma el
// arrastre antes que el motor, se abren los archivos al soltarlos y la página los lee por el
// esquema propio con un guion que rehace los File y le despacha los eventos de siempre.

#include <cstring>
#include <string_view>

#include "nucleo/comun/registro.hpp"
#include "nucleo/plataforma/entregas.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"
#include "plataforma_gtk/esquema_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"
#include "plataforma_gtk/ventana_gtk.hpp"

namespace tinda::gtk {

namespace {

using plataforma::ArchivoEntregado;
using plataforma::FaseArrastre;

constexpr char lista_uris[] = "text/uri-list";
constexpr char copiados_gnome[] = "x-special/gnome-copied-files";

bool empieza(std::string_view s, std::string_view prefijo) {
    return s.substr(0, prefijo.size()) == prefijo;
}

std::string nombre_de(GdkAtom atomo) {
    g_autofree gchar* n = gdk_atom_name(atomo);
    return n != nullptr ? n : "";
}

// El tipo de imagen preferido entre los que se ofrecen: PNG si está.
GdkAtom imagen_entre(const std::vector<GdkAtom>& tipos) {
    GdkAtom otra = GDK_NONE;
    for (GdkAtom t : tipos) {
        const auto n = nombre_de(t);
        if (n == "image/png")
            return t;
        if (otra == GDK_NONE && empieza(n, "image/"))
            otra = t;
    }
    return otra;
}

bool ofrece(const std::vector<GdkAtom>& tipos, const char* tipo) {
    for (GdkAtom t : tipos)
        if (nombre_de(t) == tipo)
            return true;
    return false;
}

std::vector<GdkAtom> tipos_de(GdkDragContext* c) {
    std::vector<GdkAtom> r;
    for (GList* l = gdk_drag_context_list_targets(c); l != nullptr; l = l->next)
        r.push_back(GDK_POINTER_TO_ATOM(l->data));
    return r;
}

std::string mime_de(const std::string& nombre) {
    gboolean dudoso = FALSE;
    g_autofree gchar* tipo = g_content_type_guess(nombre.c_str(), nullptr, 0, &dudoso);
    g_autofree gchar* mime = tipo != nullptr ? g_content_type_get_mime_type(tipo) : nullptr;
    return mime != nullptr ? mime : "application/octet-stream";
}

std::string texto_de(GtkSelectionData* datos) {
    const guchar* p = gtk_selection_data_get_data(datos);
    const gint largo = gtk_selection_data_get_length(datos);
    if (p == nullptr || largo <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(largo));
}

// Los archivos de una lista, abiertos ya; lo saltado se registra (sin la ruta entera).
std::vector<ArchivoEntregado> abrir_lista(const std::string& lista) {
    std::vector<std::pair<std::filesystem::path, std::string>> saltados;
    auto archivos = plataforma::abrir_entregados(plataforma::rutas_de_lista(lista), saltados);
    for (const auto& [ruta, motivo] : saltados)
        registro::aviso(registro::lib, "archivo soltado o pegado que no se entrega (" +
                                           ruta.filename().string() + "): " + motivo);
    for (auto& a : archivos)
        a.tipo = mime_de(a.nombre);
    return archivos;
}

// ¿Es nuestro el portapapeles? (lo copió la propia página o el programa)
bool portapapeles_propio(GtkWidget* w) {
    // Bajo X el dueño de otro programa sale como ventana ajena; bajo Wayland, nada.
    GdkWindow* dueno =
        gdk_selection_owner_get_for_display(gtk_widget_get_display(w), GDK_SELECTION_CLIPBOARD);
    return dueno != nullptr && gdk_window_get_window_type(dueno) != GDK_WINDOW_FOREIGN;
}

// Las respuestas del portapapeles llegan más tarde: la ventana se busca por su vista, que
// pudo cerrarse entretanto.
struct Espera {
    AplicacionGtk* app;
    WebKitWebView* vista; // referencia propia
};

VentanaGtk* ventana_de(const Espera& e) {
    for (VentanaGtk* v : e.app->ventanas_gtk())
        if (v->vista() == e.vista)
            return v;
    return nullptr;
}

} // namespace

void VentanaGtk::conectar_entregas() {
    // Antes que la clase: así el motor no ve el arrastre que es de otro programa.
    g_signal_connect(vista_, "drag-motion", G_CALLBACK(al_arrastre_mover), this);
    g_signal_connect(vista_, "drag-leave", G_CALLBACK(al_arrastre_salir), this);
    g_signal_connect(vista_, "drag-drop", G_CALLBACK(al_arrastre_soltar), this);
    g_signal_connect(vista_, "drag-data-received", G_CALLBACK(al_arrastre_datos), this);
    g_signal_connect(vista_, "key-press-event", G_CALLBACK(al_tecla_pegar), this);
    portapapeles_ = gtk_widget_get_clipboard(GTK_WIDGET(vista_), GDK_SELECTION_CLIPBOARD);
    g_signal_connect(portapapeles_, "owner-change", G_CALLBACK(al_cambiar_portapapeles), this);
    revisar_portapapeles();
}

void VentanaGtk::soltar_entregas() {
    if (portapapeles_ != nullptr)
        g_signal_handlers_disconnect_by_data(portapapeles_, this);
    if (fuente_salir_arrastre_ != 0)
        g_source_remove(fuente_salir_arrastre_);
    fuente_salir_arrastre_ = 0;
    olvidar_arrastre();
}

std::optional<std::string> VentanaGtk::origen_archivos() const {
    const gchar* documento = webkit_web_view_get_uri(vista_);
    if (documento == nullptr || !manejadores_.origen_archivos)
        return std::nullopt;
    return manejadores_.origen_archivos(documento);
}

void VentanaGtk::olvidar_arrastre() {
    if (arrastre_ && arrastre_->contexto != nullptr)
        g_object_unref(arrastre_->contexto);
    arrastre_.reset();
}

void VentanaGtk::avisar_arrastre(int fase, double x, double y) {
    entregar(fase, x, y, {});
}

void VentanaGtk::entregar(int fase, double x, double y, std::vector<ArchivoEntregado> archivos) {
    // Solo el marco principal del origen web; evaluate_javascript no llega a los submarcos.
    const auto origen = origen_archivos();
    if (!origen)
        return;
    std::vector<plataforma::DescripcionArchivo> descritos;
    if (!archivos.empty()) {
        auto* entregas = entregas_de(webkit_web_view_get_context(vista_));
        if (entregas == nullptr)
            return;
        for (const auto& a : archivos)
            descritos.push_back({"", a.nombre, a.tipo, a.tamano});
        const auto ficha =
            entregas->conceder(etiqueta_, *origen, std::move(archivos), app_.reloj().ahora());
        for (std::size_t i = 0; i < descritos.size(); ++i)
            descritos[i].url = plataforma::url_entregado(ficha, i);
        // Pasado el plazo se cierran los que la página no leyó.
        WebKitWebContext* contexto = webkit_web_view_get_context(vista_);
        g_object_ref(contexto);
        app_.reloj().tras(
            std::chrono::duration_cast<std::chrono::milliseconds>(plataforma::vida_entrega) +
                std::chrono::milliseconds(100),
            [this_app = &app_, contexto]() {
                if (auto* e = entregas_de(contexto))
                    e->purgar(this_app->reloj().ahora());
                g_object_unref(contexto);
            });
    }
    // La vista cuenta en píxeles de GTK; la página, en los suyos (con el zoom).
    const double zoom = webkit_web_view_get_zoom_level(vista_);
    const double escala = zoom > 0 ? zoom : 1.0;
    const auto datos = plataforma::datos_entrega(static_cast<FaseArrastre>(fase), x / escala,
                                                 y / escala, descritos);
    (void)ejecutar_guion(plataforma::guion_entrega(datos));
}

void VentanaGtk::entregar_soltado() {
    auto& a = *arrastre_;
    bool entregado = false;
    if (!origen_archivos()) {
        registro::aviso(registro::lib, "archivos soltados sobre una página que no es la web: "
                                       "no se entregan");
    } else {
        auto archivos = abrir_lista(a.lista);
        entregado = !archivos.empty();
        entregar(static_cast<int>(FaseArrastre::Soltar), a.x, a.y, std::move(archivos));
    }
    gtk_drag_finish(a.contexto, entregado, FALSE, a.hora);
    olvidar_arrastre();
}

gboolean VentanaGtk::al_arrastre_mover(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint hora,
                                       gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    // De nuestra propia ventana (la página arrastra algo suyo): del motor, y no concede nada.
    if (gtk_drag_get_source_widget(c) != nullptr)
        return FALSE;
    return proteger(
        "drag-motion",
        [v, w, c, x, y, hora]() -> gboolean {
            if (v->fuente_salir_arrastre_ != 0) {
                g_source_remove(v->fuente_salir_arrastre_);
                v->fuente_salir_arrastre_ = 0;
            }
            if (!v->arrastre_ || v->arrastre_->contexto != c) {
                const auto tipos = tipos_de(c);
                const bool con_lista = ofrece(tipos, lista_uris);
                const GdkAtom imagen = imagen_entre(tipos);
                // Texto y demás: del motor, que sabe soltarlo en un campo.
                if (!con_lista && imagen == GDK_NONE)
                    return FALSE;
                v->olvidar_arrastre();
                Arrastre a;
                a.contexto = GDK_DRAG_CONTEXT(g_object_ref(c));
                a.estado = con_lista ? Arrastre::Estado::Sondeando : Arrastre::Estado::Nuestro;
                a.imagen = con_lista ? GDK_NONE : imagen;
                v->arrastre_ = std::move(a);
                if (con_lista)
                    gtk_drag_get_data(w, c, gdk_atom_intern_static_string(lista_uris), hora);
            }
            auto& a = *v->arrastre_;
            if (a.estado == Arrastre::Estado::DelMotor)
                return FALSE;
            a.x = x;
            a.y = y;
            // Fuera de la web (página de arranque, otro origen) no se ofrece soltar nada.
            const bool recibe = v->origen_archivos().has_value();
            gdk_drag_status(c, recibe ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), hora);
            if (recibe && a.estado == Arrastre::Estado::Nuestro)
                v->avisar_arrastre(static_cast<int>(FaseArrastre::Mover), x, y);
            return TRUE;
        },
        FALSE);
}

void VentanaGtk::al_arrastre_salir(GtkWidget* w, GdkDragContext* c, guint, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (!v->arrastre_ || v->arrastre_->contexto != c ||
        v->arrastre_->estado == Arrastre::Estado::DelMotor)
        return;
    g_signal_stop_emission_by_name(w, "drag-leave");
    // GTK avisa de la salida también justo antes de soltar: se espera a la vuelta del bucle.
    if (v->fuente_salir_arrastre_ == 0)
        v->fuente_salir_arrastre_ = g_idle_add(&VentanaGtk::al_salir_arrastre, v);
}

gboolean VentanaGtk::al_salir_arrastre(gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    v->fuente_salir_arrastre_ = 0;
    if (v->arrastre_ && !v->arrastre_->soltado) {
        proteger(
            "drag-leave",
            [v]() {
                if (v->arrastre_->estado == Arrastre::Estado::Nuestro)
                    v->avisar_arrastre(static_cast<int>(FaseArrastre::Salir), 0, 0);
                return 0;
            },
            0);
        v->olvidar_arrastre();
    }
    return G_SOURCE_REMOVE;
}

gboolean VentanaGtk::al_arrastre_soltar(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint hora,
                                        gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (gtk_drag_get_source_widget(c) != nullptr || !v->arrastre_ || v->arrastre_->contexto != c ||
        v->arrastre_->estado == Arrastre::Estado::DelMotor)
        return FALSE;
    if (v->fuente_salir_arrastre_ != 0) {
        g_source_remove(v->fuente_salir_arrastre_);
        v->fuente_salir_arrastre_ = 0;
    }
    return proteger(
        "drag-drop",
        [v, w, c, x, y, hora]() -> gboolean {
            auto& a = *v->arrastre_;
            a.soltado = true;
            a.x = x;
            a.y = y;
            a.hora = hora;
            if (a.estado == Arrastre::Estado::Sondeando)
                return TRUE; // al llegar la lista
            if (a.imagen != GDK_NONE)
                gtk_drag_get_data(w, c, a.imagen, hora);
            else
                v->entregar_soltado();
            return TRUE;
        },
        FALSE);
}

void VentanaGtk::al_arrastre_datos(GtkWidget* w, GdkDragContext* c, gint, gint,
                                   GtkSelectionData* datos, guint, guint, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (!v->arrastre_ || v->arrastre_->contexto != c ||
        v->arrastre_->estado == Arrastre::Estado::DelMotor)
        return;
    g_signal_stop_emission_by_name(w, "drag-data-received");
    proteger(
        "drag-data-received",
        [v, datos]() {
            auto& a = *v->arrastre_;
            if (a.estado == Arrastre::Estado::Sondeando) {
                a.lista = texto_de(datos);
                if (plataforma::lista_solo_de_enlaces(a.lista)) {
                    // Un enlace de un navegador: lo suelta el motor, como texto.
                    a.estado = Arrastre::Estado::DelMotor;
                    if (a.soltado) {
                        gtk_drag_finish(a.contexto, FALSE, FALSE, a.hora);
                        v->olvidar_arrastre();
                    }
                    return 0;
                }
                a.estado = Arrastre::Estado::Nuestro;
                if (a.soltado)
                    v->entregar_soltado();
                else if (v->origen_archivos())
                    v->avisar_arrastre(static_cast<int>(FaseArrastre::Mover), a.x, a.y);
                return 0;
            }
            if (!a.soltado)
                return 0;
            // La imagen arrastrada, en memoria: la trae el propio arrastre.
            auto bytes = texto_de(datos);
            bool entregado = false;
            if (!bytes.empty() && bytes.size() <= plataforma::max_imagen_pegada) {
                ArchivoEntregado img;
                img.tipo = nombre_de(gtk_selection_data_get_data_type(datos));
                if (!empieza(img.tipo, "image/"))
                    img.tipo = nombre_de(a.imagen);
                img.nombre = "image." + img.tipo.substr(std::strlen("image/"));
                img.tamano = bytes.size();
                img.bytes = std::move(bytes);
                std::vector<ArchivoEntregado> archivos;
                archivos.push_back(std::move(img));
                entregado = v->origen_archivos().has_value();
                v->entregar(static_cast<int>(FaseArrastre::Soltar), a.x, a.y, std::move(archivos));
            }
            gtk_drag_finish(a.contexto, entregado, FALSE, a.hora);
            v->olvidar_arrastre();
            return 0;
        },
        0);
}

// --- Pegar ---

void VentanaGtk::al_cambiar_portapapeles(GtkClipboard*, GdkEvent*, gpointer yo) {
    static_cast<VentanaGtk*>(yo)->revisar_portapapeles();
}

void VentanaGtk::revisar_portapapeles() {
    pegable_ = GDK_NONE;
    if (portapapeles_propio(GTK_WIDGET(vista_)))
        return;
    auto* espera = new Espera{&app_, WEBKIT_WEB_VIEW(g_object_ref(vista_))};
    gtk_clipboard_request_targets(
        portapapeles_,
        [](GtkClipboard*, GdkAtom* tipos, gint n, gpointer dato) {
            auto* e = static_cast<Espera*>(dato);
            if (VentanaGtk* v = ventana_de(*e)) {
                std::vector<GdkAtom> lista(tipos, tipos + (tipos != nullptr ? n : 0));
                if (ofrece(lista, copiados_gnome))
                    v->pegable_ = gdk_atom_intern_static_string(copiados_gnome);
                else if (ofrece(lista, lista_uris))
                    v->pegable_ = gdk_atom_intern_static_string(lista_uris);
                else
                    v->pegable_ = imagen_entre(lista);
            }
            g_object_unref(e->vista);
            delete e;
        },
        espera);
}

bool VentanaGtk::pegar_archivos() {
    if (destruida_ || pegable_ == GDK_NONE || portapapeles_propio(GTK_WIDGET(vista_)) ||
        !origen_archivos())
        return false;
    auto* espera = new Espera{&app_, WEBKIT_WEB_VIEW(g_object_ref(vista_))};
    gtk_clipboard_request_contents(
        portapapeles_, pegable_,
        [](GtkClipboard*, GtkSelectionData* datos, gpointer dato) {
            auto* e = static_cast<Espera*>(dato);
            if (VentanaGtk* v = ventana_de(*e))
                proteger(
                    "pegar",
                    [v, datos]() {
                        v->recibir_pegado(datos);
                        return 0;
                    },
                    0);
            g_object_unref(e->vista);
            delete e;
        },
        espera);
    return true;
}

void VentanaGtk::recibir_pegado(GtkSelectionData* datos) {
    const std::string tipo =
        datos != nullptr ? nombre_de(gtk_selection_data_get_data_type(datos)) : "";
    auto contenido = datos != nullptr ? texto_de(datos) : std::string();
    std::vector<ArchivoEntregado> archivos;
    if (empieza(tipo, "image/")) {
        if (!contenido.empty() && contenido.size() <= plataforma::max_imagen_pegada) {
            ArchivoEntregado img;
            img.tipo = tipo;
            img.nombre = "image." + tipo.substr(std::strlen("image/"));
            img.tamano = contenido.size();
            img.bytes = std::move(contenido);
            archivos.push_back(std::move(img));
        }
    } else if (!contenido.empty()) {
        archivos = abrir_lista(contenido);
    }
    // Nada que se pueda entregar (enlaces copiados de un navegador...): pega el motor.
    if (archivos.empty()) {
        editar(WEBKIT_EDITING_COMMAND_PASTE);
        return;
    }
    entregar(static_cast<int>(FaseArrastre::Pegar), 0, 0, std::move(archivos));
}

gboolean VentanaGtk::al_tecla_pegar(GtkWidget*, GdkEventKey* e, gpointer yo) {
    auto* v = static_cast<VentanaGtk*>(yo);
    if (v->pegable_ == GDK_NONE || e->window == nullptr)
        return FALSE;
    // Las teclas de pegar del motor: Ctrl+V y Mayús+Insert.
    const auto modificadores = e->state & gtk_accelerator_get_default_mod_mask();
    const bool es_pegar =
        (modificadores == GDK_CONTROL_MASK && gdk_keyval_to_lower(e->keyval) == GDK_KEY_v) ||
        (modificadores == GDK_SHIFT_MASK && e->keyval == GDK_KEY_Insert);
    if (!es_pegar)
        return FALSE;
    return proteger(
        "key-press-event", [v]() -> gboolean { return v->pegar_archivos() ? TRUE : FALSE; }, FALSE);
}

} // namespace tinda::gtk
