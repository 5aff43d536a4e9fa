#pragma once

// La aplicación GTK tal como la ve el núcleo. Dueña de las ventanas (por etiqueta), del
// contexto web compartido por todas las vistas, del ejecutor y del reloj. Se usa solo en el
// hilo principal, salvo lo que la interfaz permite desde cualquier hilo.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "linux/aceleracion.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/armazon.hpp"
#include "plataforma_gtk/avisos_gtk.hpp"
#include "plataforma_gtk/bandeja_gtk.hpp"
#include "plataforma_gtk/ejecutor_gtk.hpp"
#include "plataforma_gtk/menu_gtk.hpp"
#include "plataforma_gtk/ventana_gtk.hpp"

namespace tinda::gtk {

struct EnlaceEsquema;
struct PreguntasApertura;
struct VigilanteRed;

class AplicacionGtk : public plataforma::Aplicacion {
public:
    AplicacionGtk(GtkApplication* app, std::vector<std::string> argumentos,
                  plataforma::ManejadorEventosApp al_evento);
    ~AplicacionGtk() override;
    AplicacionGtk(const AplicacionGtk&) = delete;
    AplicacionGtk& operator=(const AplicacionGtk&) = delete;

    plataforma::Ventana* ventana(std::string_view etiqueta) override;
    Resultado<plataforma::Ventana*> crear_ventana(const plataforma::ConfigVentana& config) override;
    bool alguna_ventana_visible() override;
    std::vector<plataforma::Monitor> monitores() override;
    std::optional<plataforma::Monitor> monitor_principal() override;
    Resultado<void> emitir_texto(std::string_view evento, std::string carga_json,
                                 std::optional<std::string_view> etiqueta) override;
    Resultado<void> emitir_texto_y_esperar(std::string_view evento, std::string carga_json,
                                           std::optional<std::string_view> etiqueta,
                                           std::function<void()> al_entregar) override;
    plataforma::Ejecutor& ejecutor() override { return ejecutor_; }
    plataforma::Reloj& reloj() override { return reloj_; }
    std::optional<std::filesystem::path> carpeta_configuracion() override;
    std::optional<std::filesystem::path> carpeta_registros() override;
    std::vector<std::string> idiomas_preferidos() override;
    bool transparencia_reducida() override;
    Resultado<std::vector<std::string>> enlaces_de_arranque() override;
    plataforma::Avisos& avisos() override { return avisos_; }
    // En red_gtk.cpp.
    Resultado<std::vector<std::string>> proxies_para(const std::string& url) override;
    void al_cambiar_red(std::function<void(bool)> manejador) override;
    std::string_view plataforma() const override { return "linux"; }
    bool vidrio_liquido_disponible() override { return false; }
    Resultado<void> poner_insignia(const std::optional<std::string>& texto) override;
    Resultado<void> abrir_fuera(const std::string& url) override;
    // En archivos_gtk.cpp.
    Resultado<std::filesystem::path> carpeta_descargas() override;
    Resultado<void> abrir_archivo(const std::filesystem::path& ruta) override;
    Resultado<void> mostrar_archivo(const std::filesystem::path& ruta) override;
    void confirmar_apertura(const std::filesystem::path& ruta,
                            std::function<void(bool)> respuesta) override;
    std::optional<std::string> rechazo_de_acelerador(const std::string& acelerador) override;
    Resultado<void> instalar_menu(const plataforma::BarraMenu& barra,
                                  std::function<void(const std::string& id)> al_elegir) override;
    void salir() override;
    void reiniciar() override;
    Resultado<plataforma::ElementosBandeja>
    crear_bandeja(const plataforma::ConfigBandeja& config) override;
    plataforma::InicioConSesion& inicio_con_sesion() override;
    // En permisos_gtk.cpp.
    Resultado<void> poner_titulo_bandeja(const std::string& titulo) override;
    void preguntar_permiso(std::string_view ventana, const plataforma::PreguntaPermiso& pregunta,
                           std::function<void(plataforma::RespuestaPermiso)> respuesta) override;

    // Lo que el armazón fijó al arrancar: la ruta del ejecutable (antes de que una
    // actualización cambie la carpeta), la facilidad de inicio con la sesión, si se registró,
    // y quien decide las órdenes de la página.
    void usar_arranque(std::filesystem::path ejecutable,
                       std::unique_ptr<plataforma::InicioConSesion> inicio,
                       plataforma::ManejadorComandos comandos);
    const plataforma::ManejadorComandos& comandos() const { return comandos_; }

    GtkApplication* gtk_app() const { return app_; }
    // Si las vistas componen con aceleración gráfica (linux/aceleracion.hpp).
    const DecisionAceleracion& aceleracion() const { return aceleracion_; }
    // El menú de la aplicación; nulo hasta instalarlo.
    const MenuGtk* menu() const { return menu_.get(); }
    bool salida_pedida() const { return salida_pedida_; }
    // Tareas de trabajador que siguen vivas (al terminar, deciden si se puede liberar todo).
    int trabajos_pendientes() const { return ejecutor_.trabajos_pendientes(); }

    // GTK destruyó la ventana (cierre aceptado).
    void ventana_destruida(const std::string& etiqueta);
    // La etiqueta de la ventana de esa vista, o "" si no es nuestra.
    std::string etiqueta_de(WebKitWebView* vista) const;
    // Destruye las ventanas al terminar el bucle.
    void cerrar_ventanas();
    // La ventana nuestra con el foco (la última que lo tuvo), o nula.
    VentanaGtk* ventana_activa() const;
    std::vector<VentanaGtk*> ventanas_gtk() const;

private:
    // En descargas_gtk.cpp: las descargas que empiezan las vistas pasan por sus manejadores.
    void vigilar_descargas();
    // al_entregar, si lo hay: cuando todas las vistas a las que salió lo atendieron.
    Resultado<void> entregar(const std::string& evento, std::string carga,
                             const std::optional<std::string>& etiqueta,
                             std::function<void()> al_entregar);

    GtkApplication* app_;
    DecisionAceleracion aceleracion_;
    WebKitWebContext* contexto_ = nullptr;
    EnlaceEsquema* enlace_esquema_ = nullptr;
    GSettings* alto_contraste_ = nullptr; // nulo si el escritorio no tiene esa preferencia
    guint espera_ortografia_ = 0;         // el plazo de la ortografía si la web no carga
    std::map<std::string, std::unique_ptr<VentanaGtk>, std::less<>> ventanas_;
    std::unique_ptr<MenuGtk> menu_;
    EjecutorGtk ejecutor_;
    RelojGtk reloj_;
    AvisosGtk avisos_;
    std::vector<std::string> argumentos_;
    plataforma::ManejadorEventosApp al_evento_;
    std::filesystem::path ejecutable_;
    std::unique_ptr<plataforma::InicioConSesion> inicio_;
    std::unique_ptr<BandejaGtk> bandeja_;
    plataforma::ManejadorComandos comandos_;
    // Las ventanas cuyo cierre termina la aplicación.
    std::set<std::string, std::less<>> salen_al_cerrar_;
    bool salida_pedida_ = false;
    // archivos_gtk.cpp: el diálogo de abrir un posible programa y los que esperan turno.
    std::shared_ptr<PreguntasApertura> preguntas_apertura_;
    // red_gtk.cpp: la señal del monitor de red, desconectada al destruirse.
    std::shared_ptr<VigilanteRed> vigilante_red_;
};

// La ortografía que el contexto dejó pendiente al crearse, cuando el bucle quede libre; una
// vez (la llaman la primera carga terminada de la web y el plazo de espera).
void cargar_ortografia_pendiente(WebKitWebContext* contexto);

// Las banderas de un certificado rechazado, en texto para el registro.
std::string texto_banderas_tls(GTlsCertificateFlags banderas);

} // namespace tinda::gtk
