#pragma once

// Backend en memoria para probar la lógica del núcleo: un diario de las llamadas a la
// plataforma en orden, ventanas y monitores como datos, fallos inyectables por operación,
// un ejecutor manual y un reloj falso. Solo para pruebas; nunca se distribuye. Las reglas de
// hilo de la interfaz las comprueba (TINDA_SOLO_PRINCIPAL, TINDA_SOLO_TRABAJADOR).

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/armazon.hpp"

namespace tinda::falsa {

// Lo que la plataforma hizo, en orden, y los fallos que debe simular.
struct Entorno {
    std::vector<std::string> diario;
    // Operación ("poner_tamano") u operación y etiqueta ("poner_tamano principal") → error.
    std::map<std::string, std::string> fallos;

    void anotar(std::string entrada) { diario.push_back(std::move(entrada)); }
    Resultado<void> comprobar(const std::string& op, const std::string& etiqueta = "");
    // Las entradas que empiezan por alguno de los prefijos, en orden.
    std::vector<std::string> filtrar(const std::vector<std::string>& prefijos) const;
};

// Lo encolado corre cuando la prueba lo pide, en su hilo; mientras corre una tarea de
// trabajador, ese hilo no cuenta como el principal, así la prueba ve lo que el núcleo haría
// fuera de él.
class EjecutorManual : public plataforma::Ejecutor {
public:
    EjecutorManual() = default;
    // Una regla de hilo rota que ninguna prueba recogió termina el proceso aquí.
    ~EjecutorManual() override;
    EjecutorManual(const EjecutorManual&) = delete;
    EjecutorManual& operator=(const EjecutorManual&) = delete;

    void en_principal(std::function<void()> fn) override { principal_.push_back(std::move(fn)); }
    void en_trabajador(std::function<void()> fn) override { trabajo_.push_back(std::move(fn)); }
    // En la misma cola: aquí nada corre a la vez.
    void en_transferencia(std::function<void()> fn) override { trabajo_.push_back(std::move(fn)); }
    // El hilo principal es el de la prueba que creó el ejecutor.
    bool en_hilo_principal() const override {
        return std::this_thread::get_id() == principal_id_ && !en_trabajo_;
    }
    // Anota la regla rota en vez de abortar: la recoge la prueba con tomar_violaciones (el
    // texto de texto_hilo_equivocado).
    void hilo_equivocado(plataforma::ReglaHilo regla, std::string_view que) override;
    std::vector<std::string> tomar_violaciones();
    // Corre lo encolado (y lo que eso encole) hasta vaciar las colas.
    void ejecutar_pendientes();
    std::size_t pendientes() const { return principal_.size() + trabajo_.size(); }

private:
    std::deque<std::function<void()>> principal_;
    std::deque<std::function<void()>> trabajo_;
    std::thread::id principal_id_ = std::this_thread::get_id();
    std::atomic<bool> en_trabajo_{false};
    std::mutex mutex_violaciones_;
    std::vector<std::string> violaciones_;
};

class RelojFalso : public plataforma::Reloj {
public:
    Instante ahora() override;
    void tras(std::chrono::milliseconds plazo, std::function<void()> fn) override;
    // Avanza el tiempo y dispara, en orden, los plazos vencidos.
    void avanzar(std::chrono::milliseconds tiempo);
    // Los plazos pedidos que aún no vencieron.
    std::size_t pendientes();

private:
    // Los plazos también se piden desde trabajadores (el aviso retenido de una descarga).
    std::mutex mutex_;
    Instante ahora_{};
    std::multimap<Instante, std::function<void()>> plazos_;
};

class VentanaFalsa : public plataforma::Ventana {
public:
    VentanaFalsa(Entorno& entorno, plataforma::Ejecutor& ejecutor,
                 plataforma::ConfigVentana config);

    const std::string& etiqueta() const override { return config.etiqueta; }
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
    Resultado<void> poner_senal_captura(const std::string& s) override;
    Resultado<void> poner_tema(bool oscuro) override;
    Resultado<void> poner_efectos(const std::vector<std::string>& materiales) override;
    Resultado<void> vidrio_liquido(const plataforma::PeticionVidrioLiquido& peticion) override;
    Resultado<void> cargar(const std::string& url) override;
    Resultado<void> recargar() override;
    Resultado<std::string> url_actual() override;
    Resultado<void> poner_zoom(double factor) override;
    Resultado<void> ejecutar_guion(const std::string& guion) override;
    void al_evento(std::function<void(plataforma::EventoVentana&)> manejador) override;

    // Lo que haría el usuario o el gestor de ventanas.
    // Devuelve true si la ventana se cerró (nadie impidió el cierre).
    bool pedir_cierre();
    void cambiar_enfoque(bool enfocada);
    // La vista web navega: pregunta a la política como lo haría el motor.
    bool navegar(const std::string& url,
                 plataforma::HechosNavegacion hechos = {plataforma::Marco::Principal, false});

    plataforma::ConfigVentana config;
    plataforma::Tamano tamano_logico;
    double factor_escala = 1.0;
    plataforma::Punto posicion; // física
    std::optional<plataforma::Monitor> monitor;
    bool es_maximizada = false;
    bool es_pantalla_completa = false;
    bool es_visible = true;
    bool minimizada = false;
    bool enfocada = false;
    double zoom = 1.0;
    int recargas = 0;
    std::optional<bool> oscuro;
    std::vector<std::string> efectos;
    bool con_vidrio_liquido = false;
    std::string titulo;
    std::string senal_captura;
    std::string url;
    std::vector<std::string> guiones;
    std::function<void(plataforma::EventoVentana&)> manejador;

private:
    Entorno& entorno_;
    plataforma::Ejecutor& ejecutor_;
    Resultado<void> op(const std::string& nombre, const std::string& detalle = "");
};

class AvisosFalsos : public plataforma::Avisos {
public:
    AvisosFalsos(Entorno& entorno, plataforma::Ejecutor& ejecutor)
        : entorno_(entorno), ejecutor_(ejecutor) {}
    bool disponibles() override { return disponible; }
    Resultado<void> publicar(const plataforma::AvisoNativo& aviso) override;
    plataforma::RespuestaPermisoAvisos consultar_permiso(std::chrono::milliseconds limite) override;
    plataforma::RespuestaPermisoAvisos pedir_permiso(std::chrono::milliseconds limite) override;
    void al_pulsar(std::function<void(std::optional<std::string>)> m) override {
        manejador = std::move(m);
    }
    // El usuario pulsa un aviso.
    void pulsar(std::optional<std::string> destino) {
        if (manejador)
            manejador(std::move(destino));
    }

    bool disponible = true;
    // Lo que contesta la consulta, y lo que decide el usuario cuando se le pide; una decisión
    // queda como permiso, igual que en el sistema.
    plataforma::RespuestaPermisoAvisos permiso = plataforma::EstadoPermiso::Concedido;
    plataforma::RespuestaPermisoAvisos decision = plataforma::EstadoPermiso::Concedido;
    std::vector<plataforma::AvisoNativo> publicados;
    // Los plazos de cada consulta y de cada petición, en orden.
    std::vector<std::chrono::milliseconds> consultas;
    std::vector<std::chrono::milliseconds> peticiones;
    std::function<void(std::optional<std::string>)> manejador;

private:
    Entorno& entorno_;
    plataforma::Ejecutor& ejecutor_;
};

// Un elemento del menú de la bandeja: guarda lo que se le pone. Fallos: "poner_texto",
// "poner_activo", "poner_marcado", o con el identificador ("poner_marcado al_iniciar").
class ElementoMenuFalso : public plataforma::ElementoMenu {
public:
    ElementoMenuFalso(Entorno& entorno, const plataforma::EntradaMenu& entrada)
        : id(entrada.id), texto(entrada.texto), activo(entrada.activo), marcado(entrada.marcado),
          entorno_(entorno) {}
    Resultado<void> poner_texto(const std::string& t) override;
    Resultado<void> poner_activo(bool a) override;
    Resultado<void> poner_marcado(bool m) override;

    const std::string id;
    std::string texto;
    bool activo;
    bool marcado;

private:
    Entorno& entorno_;
    std::mutex mutex_; // se puede cambiar desde cualquier hilo
};

// Inicio con la sesión en memoria. Fallos: "inicio_activado", "inicio_activar",
// "inicio_desactivar".
class InicioConSesionFalso : public plataforma::InicioConSesion {
public:
    explicit InicioConSesionFalso(Entorno& entorno) : entorno_(entorno) {}
    Resultado<bool> activado() override;
    Resultado<void> activar() override;
    Resultado<void> desactivar() override;

    bool activo = false;

private:
    Entorno& entorno_;
};

class AplicacionFalsa : public plataforma::Aplicacion {
public:
    explicit AplicacionFalsa(Entorno& entorno)
        : avisos_falsos(entorno, ejecutor_), inicio_falso(entorno), entorno_(entorno) {}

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
    plataforma::Avisos& avisos() override { return avisos_falsos; }
    Resultado<std::vector<std::string>> proxies_para(const std::string& url) override;
    void al_cambiar_red(std::function<void(bool)> manejador) override {
        TINDA_SOLO_PRINCIPAL(ejecutor());
        manejador_red = std::move(manejador);
    }
    std::string_view plataforma() const override { return "linux"; }
    bool vidrio_liquido_disponible() override;
    Resultado<void> poner_insignia(const std::optional<std::string>& texto) override;
    Resultado<void> abrir_fuera(const std::string& url) override;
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
    Resultado<void> poner_titulo_bandeja(const std::string& titulo) override;
    void preguntar_permiso(std::string_view ventana, const plataforma::PreguntaPermiso& pregunta,
                           std::function<void(plataforma::RespuestaPermiso)> respuesta) override;
    plataforma::InicioConSesion& inicio_con_sesion() override {
        TINDA_SOLO_PRINCIPAL(ejecutor());
        return *inicio;
    }

    VentanaFalsa* falsa(std::string_view etiqueta);
    // El usuario elige un elemento del menú instalado.
    void elegir_menu(const std::string& id);
    // El usuario elige un elemento del menú de la bandeja.
    void elegir_bandeja(const std::string& id);
    ElementoMenuFalso* elemento_bandeja(const std::string& id);
    // Quita la ventana como si el usuario la hubiera cerrado y se hubiera destruido.
    void destruir(std::string_view etiqueta);

    // Datos del sistema simulado.
    std::vector<plataforma::Monitor> lista_monitores{{{0, 0}, {1440, 900}, 1.0}};
    std::optional<std::filesystem::path> config;
    std::optional<std::filesystem::path> registros;
    std::vector<std::string> idiomas{"es-ES"};
    bool transparencia = false;
    bool liquido_disponible = false;
    std::optional<std::string> insignia;
    std::vector<std::string> enlaces;
    // Monitor en el que aparecen las ventanas nuevas (nada: ninguno).
    std::optional<plataforma::Monitor> monitor_de_ventanas_nuevas =
        plataforma::Monitor{{0, 0}, {1440, 900}, 1.0};

    std::vector<std::string> abiertos_fuera;
    // Lo que contesta el escritorio por los proxies (se puede pedir desde trabajadores) y
    // quien oye los cambios de la red (la prueba lo llama como lo haría el escritorio).
    std::vector<std::string> proxies{"direct://"};
    std::function<void(bool)> manejador_red;
    // Lo que contesta el usuario a confirmar_apertura; nada: la pregunta queda pendiente en
    // confirmaciones hasta que la prueba conteste.
    std::optional<bool> respuesta_apertura = true;
    struct Confirmacion {
        std::filesystem::path ruta;
        std::function<void(bool)> responder;
    };
    std::vector<Confirmacion> confirmaciones;
    // Las preguntas de permiso abiertas, en orden; la prueba contesta con responder.
    struct PreguntaAbierta {
        std::string ventana;
        plataforma::PreguntaPermiso pregunta;
        std::function<void(plataforma::RespuestaPermiso)> responder;
    };
    std::vector<PreguntaAbierta> preguntas_permiso;
    std::string titulo_bandeja;
    // Carpeta de descargas; nada: sin carpeta personal.
    std::optional<std::filesystem::path> descargas;
    struct Emision {
        std::string evento;
        nlohmann::ordered_json carga;
        std::optional<std::string> etiqueta;
        std::string texto; // la carga tal como sale hacia la página
    };
    std::vector<Emision> emitidos;
    // Con retener_entregas, los avisos de que la página atendió un evento esperan aquí a que
    // la prueba los dé (en orden); si no, salen al emitir.
    bool retener_entregas = false;
    std::vector<std::function<void()>> entregas_retenidas;
    // "evento carga [a etiqueta]" por emisión, para comparar de un vistazo.
    std::vector<std::string> emitidos_en_texto() const;
    bool salida_pedida = false;
    // Atajo → texto de error con que el sistema lo rechaza.
    std::map<std::string, std::string> aceleradores_rechazados;
    std::optional<plataforma::BarraMenu> menu_instalado;
    std::function<void(const std::string&)> al_elegir_menu;
    bool reinicio_pedido = false;
    // La bandeja tal como se creó (nada: sin crear) y sus elementos por identificador.
    std::optional<plataforma::ConfigBandeja> bandeja;
    std::map<std::string, std::shared_ptr<ElementoMenuFalso>> elementos_bandeja;

    AvisosFalsos avisos_falsos;
    InicioConSesionFalso inicio_falso;
    // La facilidad que ve el núcleo: la falsa, o una de verdad que ponga la prueba.
    plataforma::InicioConSesion* inicio = &inicio_falso;
    EjecutorManual ejecutor_;
    RelojFalso reloj_;

private:
    Entorno& entorno_;
    std::map<std::string, std::unique_ptr<VentanaFalsa>, std::less<>> ventanas_;
};

class ArmazonFalso : public plataforma::Armazon {
public:
    explicit ArmazonFalso(Entorno& entorno) : entorno_(entorno), app(entorno) {}

    void registrar_instancia_unica(plataforma::SegundaInstancia cb) override;
    void registrar_inicio_con_sesion() override;
    void registrar_comandos(plataforma::ManejadorComandos manejador) override;
    void registrar_preparacion(plataforma::Preparacion preparar) override;
    Resultado<void> construir() override;
    // Corre la preparación; si va bien, devuelve 0 sin bucle (la prueba manda los eventos).
    int ejecutar(plataforma::ManejadorEventosApp al_evento) override;

    void evento(plataforma::EventoApp e) { al_evento_(app, e); }

    plataforma::SegundaInstancia segunda_instancia;
    plataforma::ManejadorComandos comandos;
    plataforma::Preparacion preparacion;

private:
    Entorno& entorno_;
    plataforma::ManejadorEventosApp al_evento_;

public:
    AplicacionFalsa app;
};

} // namespace tinda::falsa
