#pragma once

// Ventanas con su vista web, vistas desde el núcleo. Los tamaños "lógicos" son píxeles
// independientes de la escala; los "físicos" son píxeles de la pantalla.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/comun/resultado.hpp"

namespace tinda::plataforma {

struct Tamano {
    double ancho = 0;
    double alto = 0;
    bool operator==(const Tamano&) const = default;
};

struct Punto {
    double x = 0;
    double y = 0;
    bool operator==(const Punto&) const = default;
};

// Posición y tamaño en píxeles físicos, y su escala.
struct Monitor {
    Punto posicion;
    Tamano tamano;
    double escala = 1.0;
    bool operator==(const Monitor&) const = default;
};

enum class TipoEventoVentana { CierrePedido, Enfoque, Otro };

struct EventoVentana {
    TipoEventoVentana tipo = TipoEventoVentana::Otro;
    bool enfocada = false;       // con Enfoque
    bool impedir_cierre = false; // el manejador lo pone para que el cierre no destruya
};

// Petición al vidrio líquido del sistema (donde exista).
struct PeticionVidrioLiquido {
    bool activo = false;
    double radio_esquinas = 0;
    std::optional<std::string> color;
    int variante = 0;
};

// De qué marco sale una navegación, hasta donde la vista lo sabe.
enum class Marco { Principal, Ajeno, Desconocido };

// Lo que la vista sabe de quién pide una navegación; el núcleo decide con ello.
struct HechosNavegacion {
    Marco marco = Marco::Desconocido;
    bool gesto = false; // la pidió un clic o una tecla del usuario
};

struct PeticionPermiso; // nucleo/plataforma/permisos.hpp
struct EstadoCaptura;

// Lo que la vista web pregunta o cuenta; el núcleo decide. El backend los llama en el hilo
// principal.
struct ManejadoresVista {
    // ¿Se carga esta dirección en la vista? (navegaciones del marco principal)
    std::function<bool(const std::string& url, const HechosNavegacion& hechos)> politica;
    // La página pide una ventana nueva; la vista nunca la crea ella misma.
    std::function<void(const std::string& url, const HechosNavegacion& hechos)> ventana_nueva;
    // El título del documento cambió.
    std::function<void(const std::string& titulo)> titulo;
    // Descargas que la vista empieza sola: si empieza (con los hechos de la navegación que
    // la trajo; si no, se cancela sin más), el destino para el nombre que propone (nada: no se
    // guarda) y el final, con la ruta si llegó a crearla, solo de las que empezaron. Un fallo
    // es final aunque la vista cuente después que terminó.
    std::function<bool(const std::string& url, const HechosNavegacion& hechos)> inicio_descarga;
    std::function<std::optional<std::filesystem::path>(const std::string& propuesto)>
        destino_descarga;
    std::function<void(const std::string& url, const std::optional<std::filesystem::path>& ruta,
                       bool ok)>
        fin_descarga;
    // La página pide un permiso (micrófono, cámara, pantalla...): respuesta, una vez y en el
    // hilo principal, ahora o más tarde. Sin manejador se deniega.
    std::function<void(const PeticionPermiso& peticion, std::function<void(bool permitir)>)>
        permiso;
    // Lo que la vista captura cambió.
    std::function<void(const EstadoCaptura& estado)> captura;
    // Una carga se paró porque el certificado del servidor no se pudo verificar: la del marco
    // principal o una petición de la página de arranque. El motivo es el del motor, en texto.
    std::function<void(const std::string& url, const std::string& motivo)> fallo_certificado;
    // Archivos soltados o pegados: el origen (como en la cabecera Origin) al que se entregan
    // con ese documento en el marco principal, o nada si a ese documento no se le da ninguno.
    std::function<std::optional<std::string>(const std::string& documento)> origen_archivos;
};

// Ayuda y nombre accesible de los botones de la barra propia, en el idioma elegido.
struct TextosBotones {
    std::string cerrar = "Cerrar ventana";
    std::string minimizar = "Minimizar";
    std::string maximizar = "Maximizar";
};

struct ConfigVentana {
    std::string etiqueta;
    std::string titulo;
    std::string url;              // lo primero que carga
    Tamano tamano{1280, 800};     // lógico, interior
    Tamano minimo{720, 480};      // lógico, interior
    bool barra_integrada = false; // sin barra del sistema: la dibuja la página
    TextosBotones botones;        // los de la barra integrada
    bool transparente = false;    // fondo transparente donde hay compositor
    // Al empezar cada documento del marco principal, en este orden.
    std::optional<std::string> guion_inicio;
    std::optional<std::string> guion_api; // la API de la página (window.__TINDA__)
    bool salir_al_cerrar = false;         // cerrarla (cierre aceptado) termina la aplicación
    ManejadoresVista manejadores;
};

// Solo en el hilo principal, salvo etiqueta(): ahí se crean y se destruyen las ventanas.
class Ventana {
public:
    virtual ~Ventana() = default;
    virtual const std::string& etiqueta() const = 0;

    virtual Resultado<Tamano> tamano_interior() = 0; // físico
    virtual Resultado<double> escala() = 0;
    virtual Resultado<void> poner_tamano(Tamano logico) = 0;
    virtual Resultado<Punto> posicion_exterior() = 0; // física
    virtual Resultado<void> mover(Punto fisica) = 0;
    virtual std::optional<Monitor> monitor_actual() = 0;
    virtual Resultado<void> centrar() = 0;

    virtual Resultado<bool> maximizada() = 0;
    virtual Resultado<bool> pantalla_completa() = 0;
    virtual Resultado<void> maximizar() = 0;
    virtual Resultado<void> poner_pantalla_completa() = 0;
    virtual Resultado<bool> visible() = 0;
    // ¿Es la ventana con el foco del teclado?
    virtual Resultado<bool> tiene_foco() = 0;

    virtual Resultado<void> minimizar() = 0;
    virtual Resultado<void> desminimizar() = 0;
    virtual Resultado<void> alternar_maximizado() = 0;
    // Empieza a mover la ventana con el botón que la página acaba de pulsar.
    virtual Resultado<void> empezar_arrastre() = 0;
    virtual Resultado<void> mostrar() = 0;
    virtual Resultado<void> ocultar() = 0;
    virtual Resultado<void> enfocar() = 0;
    virtual Resultado<void> poner_titulo(const std::string& titulo) = 0;
    // La señal de captura delante del título ("" la quita); el título sigue siendo el suyo.
    virtual Resultado<void> poner_senal_captura(const std::string& senal) = 0;

    // Apariencia clara u oscura de la ventana y de su vista web.
    virtual Resultado<void> poner_tema(bool oscuro) = 0;
    // Vidrio clásico: la lista de materiales ("sidebar"), o ninguno para quitarlo.
    virtual Resultado<void> poner_efectos(const std::vector<std::string>& materiales) = 0;
    virtual Resultado<void> vidrio_liquido(const PeticionVidrioLiquido& peticion) = 0;

    // La vista web.
    virtual Resultado<void> cargar(const std::string& url) = 0;
    virtual Resultado<void> recargar() = 0;
    virtual Resultado<std::string> url_actual() = 0;
    virtual Resultado<void> poner_zoom(double factor) = 0;
    virtual Resultado<void> ejecutar_guion(const std::string& guion) = 0;

    // Eventos de la ventana, en el hilo principal.
    virtual void al_evento(std::function<void(EventoVentana&)> manejador) = 0;
};

} // namespace tinda::plataforma
