#pragma once

// La aplicación tal como la ve el núcleo: ventanas por etiqueta, estado compartido, hilos,
// reloj, consultas al sistema y el abridor externo. Un backend (GTK, en memoria) la
// implementa; el núcleo no ve ningún tipo del backend. Cómo la cumpliría macOS, por grupos:
// NOTAS_MACOS.md, en esta carpeta. Cada grupo dice en qué hilo se llama (ejecutor.hpp).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/avisos.hpp"
#include "nucleo/plataforma/bandeja.hpp"
#include "nucleo/plataforma/descripcion_menu.hpp"
#include "nucleo/plataforma/ejecutor.hpp"
#include "nucleo/plataforma/estado_compartido.hpp"
#include "nucleo/plataforma/permisos.hpp"
#include "nucleo/plataforma/ventana.hpp"

namespace tinda::plataforma {

enum class EventoApp {
    SalidaPedida, // el usuario o el sistema piden salir
    Salida,       // el bucle de eventos termina
    Reapertura,   // se vuelve a activar la aplicación (segundo arranque, lanzador)
};

class Aplicacion {
public:
    virtual ~Aplicacion() = default;

    // Ventanas y monitores. Solo en el hilo principal, como todo lo de Ventana.
    virtual Ventana* ventana(std::string_view etiqueta) = 0;
    virtual Resultado<Ventana*> crear_ventana(const ConfigVentana& config) = 0;
    virtual bool alguna_ventana_visible() = 0;
    virtual std::vector<Monitor> monitores() = 0;
    virtual std::optional<Monitor> monitor_principal() = 0;

    // Eventos hacia las páginas: a todas las ventanas o solo a una. La carga llega ya escrita
    // en JSON (solo ASCII), así quien emite mucho puede escribirla sin construir un árbol.
    // Cualquier hilo: el backend la lleva al principal.
    virtual Resultado<void>
    emitir_texto(std::string_view evento, std::string carga_json,
                 std::optional<std::string_view> etiqueta = std::nullopt) = 0;
    Resultado<void> emitir(std::string_view evento, const nlohmann::ordered_json& carga,
                           std::optional<std::string_view> etiqueta = std::nullopt);
    // Como emitir_texto; si sale bien, al_entregar se llama una vez en el hilo principal cuando
    // las páginas ya lo atendieron (o no queda a quién entregarlo). Así quien emite mucho puede
    // juntar lo que se acumula mientras tanto. Por omisión, nada más emitir.
    virtual Resultado<void> emitir_texto_y_esperar(std::string_view evento, std::string carga_json,
                                                   std::optional<std::string_view> etiqueta,
                                                   std::function<void()> al_entregar);

    // El estado compartido es del núcleo, no de la plataforma: ningún backend lo implementa.
    // Estos tres, cualquier hilo.
    EstadoCompartido& estado() { return estado_; }
    virtual Ejecutor& ejecutor() = 0;
    virtual Reloj& reloj() = 0;

    // Consultas al sistema. Carpetas e idiomas, cualquier hilo; lo demás, solo en el
    // principal.
    virtual std::optional<std::filesystem::path> carpeta_configuracion() = 0;
    virtual std::optional<std::filesystem::path> carpeta_registros() = 0;
    virtual std::vector<std::string> idiomas_preferidos() = 0;
    virtual bool transparencia_reducida() = 0;
    // Los enlaces con los que se lanzó el programa, en orden.
    virtual Resultado<std::vector<std::string>> enlaces_de_arranque() = 0;

    // Avisos nativos del escritorio; cada método dice su hilo. Cualquier hilo.
    virtual Avisos& avisos() = 0;

    // La red tal como la ve el escritorio. Los proxies que da para una dirección, en su orden
    // y como URI ("http://host:3128", "socks5://host:1080", "direct://"); puede leer un PAC o
    // preguntar a otro programa, así que bloquea: solo en un trabajador.
    virtual Resultado<std::vector<std::string>> proxies_para(const std::string& url) = 0;
    // manejador recibe en el hilo principal cada cambio de la red que cuenta el escritorio
    // (disponible o no); el último registrado sustituye al anterior. Solo en el principal.
    virtual void al_cambiar_red(std::function<void(bool disponible)> manejador) = 0;

    // "linux", "macos"...: la plataforma que corre, tal como se la cuenta a la página.
    // Esta y la siguiente, cualquier hilo; la insignia, solo en el principal.
    virtual std::string_view plataforma() const = 0;
    virtual bool vidrio_liquido_disponible() = 0;
    // La insignia del icono de la aplicación; nada la quita.
    virtual Resultado<void> poner_insignia(const std::optional<std::string>& texto) = 0;

    // Abre una dirección con la aplicación por defecto del sistema. Solo en el principal.
    virtual Resultado<void> abrir_fuera(const std::string& url) = 0;

    // Descargas: la carpeta del usuario (falla solo sin carpeta personal; cualquier hilo),
    // abrir un archivo con su aplicación por defecto y mostrarlo en el gestor de archivos
    // (solo en el principal).
    virtual Resultado<std::filesystem::path> carpeta_descargas() = 0;
    virtual Resultado<void> abrir_archivo(const std::filesystem::path& ruta) = 0;
    virtual Resultado<void> mostrar_archivo(const std::filesystem::path& ruta) = 0;
    // Antes de abrir un archivo que puede ser un programa (ejecutables, lanzadores,
    // instaladores, guiones) el usuario lo confirma en un diálogo, sin detener el bucle.
    // respuesta recibe true si se abre (no hacía falta preguntar, o eligió abrir), una vez y
    // en el hilo principal, ahora o más tarde. Solo en el principal.
    virtual void confirmar_apertura(const std::filesystem::path& ruta,
                                    std::function<void(bool abrir)> respuesta) = 0;

    // Un permiso que pide la página (micrófono, cámara, pantalla), en un diálogo sobre esa
    // ventana que no detiene el bucle. respuesta: una vez y en el hilo principal; cerrado sin
    // contestar (Escape, la ventana se cierra), denegar. Solo en el principal.
    virtual void preguntar_permiso(std::string_view ventana, const PreguntaPermiso& pregunta,
                                   std::function<void(RespuestaPermiso)> respuesta) = 0;

    // Menú de la aplicación, solo en el principal. El texto de error de un atajo
    // ("CmdOrCtrl+Comma") que el sistema no acepta, o nada si lo acepta.
    virtual std::optional<std::string> rechazo_de_acelerador(const std::string& acelerador) = 0;
    // Realiza e instala la barra, una vez. al_elegir recibe en el hilo principal el
    // identificador de cada Accion elegida; los elementos de sistema los atiende el backend.
    virtual Resultado<void> instalar_menu(const BarraMenu& barra,
                                          std::function<void(const std::string& id)> al_elegir) = 0;

    // Salida ordenada: SalidaPedida, después Salida y fin del proceso. Solo en el principal.
    virtual void salir() = 0;
    // Sustituye el proceso por el programa instalado, sin los eventos de salida; si no puede,
    // lo registra y sale de forma ordenada. Solo en el hilo principal.
    virtual void reiniciar() = 0;

    // Bandeja e inicio con la sesión, solo en el principal (los elementos de la bandeja,
    // desde cualquier hilo: elemento_menu.hpp). Crea el icono con su menú (una vez).
    virtual Resultado<ElementosBandeja> crear_bandeja(const ConfigBandeja& config) = 0;
    // El título del icono de la bandeja (su descripción emergente); sin bandeja, nada.
    virtual Resultado<void> poner_titulo_bandeja(const std::string& titulo) = 0;
    // La facilidad de inicio con la sesión registrada al arrancar.
    virtual InicioConSesion& inicio_con_sesion() = 0;

private:
    EstadoCompartido estado_;
};

// Cómo entrega el backend un evento a la página: llama en el marco principal, en el mundo de la
// página, a una función con este cuerpo, siempre el mismo (el motor lo compila una vez y no por
// evento), con dos argumentos de texto: el nombre del evento y la carga, que
// window.__TINDA__.__despacharTexto lee con JSON.parse. La carga va como dato, no como fuente:
// nada de lo que traiga puede volverse código.
inline constexpr std::string_view cuerpo_entrega_evento =
    "window.__TINDA__&&window.__TINDA__.__despacharTexto(evento,carga);";
inline constexpr std::string_view argumento_evento = "evento";
inline constexpr std::string_view argumento_carga = "carga";

// Un argumento tal como se pasa: el texto ha de ser UTF-8 válido y sin NUL. Lo que ya lo es
// (el JSON ASCII de Aplicacion::emitir y carga_descargas) pasa sin copia; cada tramo mal
// formado y cada NUL, U+FFFD.
std::string argumento_entregable(std::string texto);

} // namespace tinda::plataforma
