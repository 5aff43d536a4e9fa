#pragma once

// Una ventana GTK con su vista WebKit. Todo en el hilo principal. La VentanaGtk es dueña de
// sus señales: las desconecta antes de morir, y si GTK destruye la ventana primero (cierre
// aceptado), avisa a la aplicación, que la quita del mapa.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "nucleo/plataforma/entregas.hpp"
#include "nucleo/plataforma/permisos.hpp"
#include "nucleo/plataforma/ventana.hpp"

namespace tinda::gtk {

class AplicacionGtk;

// Estilo de los botones propios de ventana, una vez por pantalla.
void instalar_estilo_ventanas(GdkScreen* pantalla);

class VentanaGtk : public plataforma::Ventana {
public:
    VentanaGtk(AplicacionGtk& app, const plataforma::ConfigVentana& config,
               WebKitWebContext* contexto);
    ~VentanaGtk() override;
    VentanaGtk(const VentanaGtk&) = delete;
    VentanaGtk& operator=(const VentanaGtk&) = delete;

    const std::string& etiqueta() const override { return etiqueta_; }

    Resultado<plataforma::Tamano> tamano_interior() override;
    Resultado<double> escala() override;
    Resultado<void> poner_tamano(plataforma::Tamano logico) override;
    Resultado<plataforma::Punto> posicion_exterior() override;
    Resultado<void> mover(plataforma::Punto fisica) override;
    std::optional<plataforma::Monitor> monitor_actual() override;
    Resultado<void> centrar() override;

    Resultado<bool> maximizada() override;
    Resultado<bool> pantalla_completa() override;
    Resultado<void> maximizar() override;
    Resultado<void> poner_pantalla_completa() override;
    Resultado<bool> visible() override;
    Resultado<bool> tiene_foco() override;

    Resultado<void> minimizar() override;
    Resultado<void> desminimizar() override;
    Resultado<void> alternar_maximizado() override;
    Resultado<void> empezar_arrastre() override;
    Resultado<void> mostrar() override;
    Resultado<void> ocultar() override;
    Resultado<void> enfocar() override;
    Resultado<void> poner_titulo(const std::string& titulo) override;
    Resultado<void> poner_senal_captura(const std::string& senal) override;

    Resultado<void> poner_tema(bool oscuro) override;
    Resultado<void> poner_efectos(const std::vector<std::string>& materiales) override;
    Resultado<void> vidrio_liquido(const plataforma::PeticionVidrioLiquido& peticion) override;
    Resultado<void> cargar(const std::string& url) override;
    Resultado<void> recargar() override;
    Resultado<std::string> url_actual() override;
    Resultado<void> poner_zoom(double factor) override;
    Resultado<void> ejecutar_guion(const std::string& guion) override;
    // Una función con ese cuerpo y esos argumentos (a{sv}) en el marco principal; hecho, en el
    // hilo principal, cuando la página la atendió o ya no lo hará.
    Resultado<void> llamar_y_avisar(std::string_view cuerpo, GVariant* argumentos,
                                    std::function<void()> hecho);

    void al_evento(std::function<void(plataforma::EventoVentana&)> manejador) override;

    WebKitWebView* vista() const { return vista_; }
    const plataforma::ManejadoresVista& manejadores() const { return manejadores_; }
    // Quién pidió la carga que acabó en esta descarga, por su dirección: la navegación más
    // reciente a ella. Un submarco nunca cuenta como el principal; sin navegación, no se sabe.
    plataforma::HechosNavegacion hechos_de_descarga(const std::string& url) const;
    GtkWindow* gtk_ventana() const { return GTK_WINDOW(ventana_); }
    bool minimizada() const;
    // Para los elementos de sistema del menú: una orden de edición de WebKit ("Copy"...) y la
    // pantalla completa de ida y vuelta.
    void editar(const char* orden);
    void alternar_pantalla_completa();
    // Pegar (menú o tecla) cuando el portapapeles trae archivos o una imagen de otro programa:
    // la página los recibe en su evento paste. false si no es el caso (pega el motor).
    bool pegar_archivos();
    // La barra del menú de la aplicación, oculta: pulsar y soltar Alt la enseña y la activa;
    // elegir, Escape o perder el foco la esconden.
    void poner_menu(GMenuModel* modelo);
    // Se muestra en la siguiente vuelta del bucle: así el tamaño y la posición que el núcleo
    // pone justo después de crearla ya valen al aparecer. Para visible() ya lo está.
    void mostrar_pronto();
    // Un permiso que pide la vista, al núcleo; con una referencia a la petición, que suelta al
    // contestar (permisos_gtk.cpp).
    void entregar_permiso(const plataforma::PeticionPermiso& p, WebKitPermissionRequest* peticion);

private:
    // ventana_gtk.cpp: la ventana, su vida y sus eventos.
    void montar_contenido(const plataforma::ConfigVentana& config);
    void poner_geometria(const plataforma::ConfigVentana& config);
    void conectar_senales();
    void cancelar_mostrar();
    Resultado<void> viva() const;
    void emitir(plataforma::EventoVentana& evento);
    static gboolean al_mostrar(gpointer yo);
    static gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer yo);
    static void al_destruir(GtkWidget*, gpointer yo);
    static gboolean al_cambiar_enfoque(GtkWidget*, GdkEventFocus* e, gpointer yo);
    static gboolean al_cambiar_estado(GtkWidget*, GdkEventWindowState* e, gpointer yo);
    static gboolean al_boton(GtkWidget*, GdkEventButton* e, gpointer yo);

    // aspecto_ventana_gtk.cpp: botones propios, fondo translúcido.
    GtkWidget* crear_botones(const plataforma::TextosBotones& textos);
    void preparar_transparencia();
    void aplicar_fondo();
    bool puede_transparentar() const;
    static void al_cambiar_composicion(GdkScreen*, gpointer yo);
    static void al_realizar(GtkWidget*, gpointer yo);

    // barra_menu_gtk.cpp: la barra de Alt.
    void alternar_menu();
    void esconder_menu();
    void menu_al_cambiar_foco(bool enfocada);
    void soltar_menu();
    static gboolean al_tecla(GtkWidget*, GdkEventKey* e, gpointer yo);
    static void al_desactivar_menu(GtkMenuShell*, gpointer yo);

    // vista_gtk.cpp: las señales de la vista web.
    void conectar_vista();
    // Composición acelerada si la aplicación la quiere o si la ventana puede ser translúcida.
    void elegir_aceleracion();
    bool permitir(const std::string& url, const plataforma::HechosNavegacion& hechos);
    plataforma::HechosNavegacion hechos_de(WebKitNavigationAction* accion);
    void aplazar(const std::string& url, const plataforma::HechosNavegacion& hechos);
    // Los hechos con que se aplazó (la más reciente a esa dirección), que la juzgan después.
    std::optional<plataforma::HechosNavegacion> retirar_aplazada(const std::string& url);
    void anotar_pedida(const std::string& url, const plataforma::HechosNavegacion& hechos);
    gboolean decidir(WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo);
    gboolean decidir_navegacion(WebKitPolicyDecision* d);
    gboolean decidir_respuesta(WebKitPolicyDecision* d);
    static void al_cambiar_titulo(GObject*, GParamSpec*, gpointer yo);
    static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d,
                               WebKitPolicyDecisionType tipo, gpointer yo);
    static gboolean al_fallar_carga(WebKitWebView*, WebKitLoadEvent e, gchar* uri, GError* error,
                                    gpointer yo);
    static GtkWidget* al_crear(WebKitWebView*, WebKitNavigationAction* accion, gpointer yo);
    // Certificados que no se pudieron verificar: la carga del marco principal y las peticiones
    // de la página de arranque (su comprobación del origen).
    static gboolean al_fallar_tls(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags banderas, gpointer yo);
    static void al_empezar_recurso(WebKitWebView*, WebKitWebResource* recurso, WebKitURIRequest*,
                                   gpointer yo);
    static void al_fallar_tls_recurso(WebKitWebResource* recurso, GTlsCertificate*,
                                      GTlsCertificateFlags banderas, gpointer yo);
    bool contar_fallo_certificado(const char* uri, GTlsCertificateFlags banderas);
    static void al_terminar_proceso(WebKitWebView*, WebKitWebProcessTerminationReason motivo,
                                    gpointer yo);

    // permisos_gtk.cpp: lo que pide la página (micrófono, cámara, pantalla...) y lo que captura.
    void conectar_permisos();
    void poner_titulo_gtk();
    static gboolean al_pedir_permiso(WebKitWebView*, WebKitPermissionRequest* peticion,
                                     gpointer yo);
    static void al_cambiar_captura(GObject*, GParamSpec*, gpointer yo);

    // edicion_gtk.cpp: deshacer y rehacer con la tecla que la página y el motor no atendieron,
    // el menú del botón derecho, y la pantalla completa sin los botones propios.
    void conectar_edicion();
    void ajustar_a_pantalla_completa();
    bool a_pantalla_completa() const;
    static gboolean al_entrar_completa_pagina(WebKitWebView*, gpointer yo);
    static gboolean al_salir_completa_pagina(WebKitWebView*, gpointer yo);
    static gboolean al_tecla_sin_atender(GtkWidget*, GdkEventKey* e, gpointer yo);
    static gboolean al_menu_contextual(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                       WebKitHitTestResult*, gpointer yo);

    // entregas_gtk.cpp: archivos soltados desde otro programa y pegados.
    void conectar_entregas();
    void soltar_entregas();
    std::optional<std::string> origen_archivos() const;
    void avisar_arrastre(int fase, double x, double y);
    void entregar_soltado();
    void entregar(int fase, double x, double y, std::vector<plataforma::ArchivoEntregado> archivos);
    void olvidar_arrastre();
    void revisar_portapapeles();
    void recibir_pegado(GtkSelectionData* datos);
    static gboolean al_arrastre_mover(GtkWidget*, GdkDragContext* c, gint x, gint y, guint hora,
                                      gpointer yo);
    static void al_arrastre_salir(GtkWidget*, GdkDragContext* c, guint hora, gpointer yo);
    static gboolean al_arrastre_soltar(GtkWidget*, GdkDragContext* c, gint x, gint y, guint hora,
                                       gpointer yo);
    static void al_arrastre_datos(GtkWidget*, GdkDragContext* c, gint x, gint y,
                                  GtkSelectionData* datos, guint info, guint hora, gpointer yo);
    static gboolean al_salir_arrastre(gpointer yo);
    static void al_cambiar_portapapeles(GtkClipboard*, GdkEvent*, gpointer yo);
    static gboolean al_tecla_pegar(GtkWidget*, GdkEventKey* e, gpointer yo);

    AplicacionGtk& app_;
    std::string etiqueta_;
    plataforma::ManejadoresVista manejadores_;
    std::vector<std::function<void(plataforma::EventoVentana&)>> manejadores_evento_;
    GtkWidget* ventana_ = nullptr; // referencia propia
    GtkWidget* caja_ = nullptr;    // barra de menú (si la hay) sobre el contenido
    GtkWidget* barra_menu_ = nullptr;
    GtkWidget* controles_ = nullptr; // los botones propios, si la página dibuja la barra
    bool solo_alt_ = false;          // Alt pulsado sin otra tecla desde entonces
    WebKitWebView* vista_ = nullptr; // referencia propia
    GdkScreen* pantalla_ = nullptr;
    bool transparente_ = false;
    bool visual_rgba_ = false;
    bool vidrio_clasico_ = false; // lo pide el núcleo; se ve solo donde hay compositor
    bool destruida_ = false;
    std::string titulo_;        // el que pone el núcleo
    std::string senal_captura_; // delante del título mientras se captura
    guint fuente_mostrar_ = 0;
    GdkWindowState estado_{};
    // La página pidió pantalla completa y el motor entró: vale desde que el motor lo dice, antes
    // de que el gestor de ventanas conteste (la página ya ve fullscreenchange entonces).
    bool completa_pagina_ = false;
    std::optional<bool> enfocada_;
    // La pulsación de la vista que sigue sin soltarse: el arrastre que pide la página empieza
    // desde ella.
    struct Pulsacion {
        guint boton = 0;
        gint x = 0; // raíz
        gint y = 0;
        guint32 hora = 0;
    };
    std::optional<Pulsacion> pulsacion_;
    // Direcciones que se dejaron pasar sin preguntar y aún no tuvieron respuesta, con quién
    // las pidió: la respuesta del marco principal (o su fallo) se juzga con esos hechos, no
    // como si las hubiera pedido el documento principal.
    struct Pedida {
        std::string url;
        plataforma::HechosNavegacion hechos;
        bool submarco = false; // su respuesta fue de un submarco
    };
    std::deque<Pedida> aplazadas_;
    // Las últimas navegaciones, aplazadas o no: de ellas salen los hechos de una descarga.
    std::deque<Pedida> pedidas_;
    // El arrastre de otro programa sobre la vista (referencia propia al contexto). Con una
    // lista de direcciones se mira primero si trae archivos: si solo trae enlaces, es del motor.
    struct Arrastre {
        enum class Estado { Sondeando, Nuestro, DelMotor };
        GdkDragContext* contexto = nullptr;
        Estado estado = Estado::Sondeando;
        GdkAtom imagen = GDK_NONE; // sin lista: el tipo de imagen que trae
        std::string lista;
        bool soltado = false;
        double x = 0, y = 0;
        guint hora = 0;
    };
    std::optional<Arrastre> arrastre_;
    guint fuente_salir_arrastre_ = 0;
    GtkClipboard* portapapeles_ = nullptr;
    // Lo que se pega como archivos: el tipo del portapapeles que se pide, si es de otro
    // programa y trae archivos o una imagen.
    GdkAtom pegable_ = GDK_NONE;
    std::deque<gint64> recargas_tras_fallo_; // cuándo (reloj monótono, µs), las del último minuto
    static constexpr std::size_t max_aplazadas = 32;
    static constexpr std::size_t max_pedidas = 32;
};

} // namespace tinda::gtk
