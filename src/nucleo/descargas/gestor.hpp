#pragma once

// La lista de descargas de esta ejecución (solo en memoria), sus transferencias y el evento
// "tinda:descargas". Un GestorDescargas por ejecución, en el estado compartido; lo usan los
// comandos (hilo principal), las transferencias (trabajadores) y la salida.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/comun/protegido.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/descargas/nombres.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/cliente_http.hpp"
#include "nucleo/puente/contrato.hpp"

namespace tinda::descargas {

inline constexpr std::size_t max_simultaneas = 3;
inline constexpr std::int64_t intervalo_progreso_ms = 250;
// Anuncios de la lista que esperan a que la página atienda el anterior; pasado esto se juntan
// aunque la página se pierda estados intermedios (una página colgada no acumula memoria).
inline constexpr std::size_t max_anuncios_en_espera = 32;
// Si la página no dice que atendió un anuncio en este plazo, sale el siguiente igualmente.
inline constexpr std::chrono::milliseconds plazo_entrega{2000};

// Una transferencia de la lista que no recibe la cabecera final en `cabecera` desde que empieza
// (conexión, TLS y redirecciones incluidas), o que pasa `silencio` sin un byte, falla con
// "sin_conexion": si no, ocuparía su hueco para siempre. Lo lento que avanza no tiene plazo.
// 30 s: la conexión ya tiene 20 s como mucho, y deja 10 más para TLS y para que el servidor
// prepare la respuesta. 60 s: lo que suelen aguantar callados los proxies inversos antes de
// cortar, y lo que ya se da a un paquete del actualizador por debajo de 1 KiB/s.
struct PlazosTransferencia {
    std::chrono::milliseconds cabecera{30000};
    std::chrono::milliseconds silencio{60000};
};

enum class EstadoDescarga : std::uint8_t { en_cola, descargando, completada, fallida, cancelada };

enum class MotivoFallo : std::uint8_t {
    sin_conexion,
    enlace_caducado,
    no_encontrado,
    servidor,
    disco_lleno,
    sin_permiso,
    desconocido,
};

std::string_view texto_estado(EstadoDescarga e);
std::string_view texto_motivo(MotivoFallo m);

// Lo que ve la página de una descarga.
struct DescargaVista {
    std::string id;
    std::string archivo;
    std::string nombre;
    std::optional<std::string> miniatura;
    std::optional<std::uint64_t> total;
    std::uint64_t recibidos = 0;
    EstadoDescarga estado = EstadoDescarga::en_cola;
    std::optional<MotivoFallo> motivo;
    bool operator==(const DescargaVista&) const = default;
};

// Sin null: las claves ausentes no se escriben; las demás en el orden de la vista.
nlohmann::ordered_json a_json(const DescargaVista& d);
// La carga de "tinda:descargas" ya escrita: {"lista":[...],"nueva":id o null}, en ASCII.
std::string carga_descargas(const std::vector<DescargaVista>& lista,
                            const std::optional<std::string>& nueva);

// Un anuncio de "tinda:descargas" que espera turno: la lista tal como estaba y la nueva.
struct AnuncioLista {
    std::vector<DescargaVista> lista;
    std::optional<std::string> nueva;
    // Su carga ya escrita (carga_descargas de lo de arriba), si se adelantó mientras la página
    // atendía el anterior. Es de este anuncio y de nadie más; el que lo sustituye trae la suya
    // o ninguna.
    std::optional<std::string> texto{};
};

// ¿Puede `despues` salir en lugar de `antes` sin que la página pierda nada de lo que vería?
// Cada registro de `antes` sigue en `despues` con el mismo estado y motivo (el progreso sí
// puede avanzar), y la nueva de `antes`, si la hay, es la de `despues`.
bool lo_contiene(const AnuncioLista& antes, const AnuncioLista& despues);
// Pone `nuevo` al final de la cola; sustituye al último (con su texto) si lo contiene. Con la
// cola llena lo sustituye igualmente y devuelve false.
bool poner_en_espera(std::deque<AnuncioLista>& cola, AnuncioLista nuevo);

struct Descarga {
    DescargaVista vista;
    std::string url;
    std::optional<std::filesystem::path> ruta;
    // El parcial que creó el intento en curso: lo único que la salida puede borrar.
    std::optional<IdentidadArchivo> parcial;
    // Uno nuevo por intento; la transferencia guarda el de su intento.
    std::shared_ptr<std::atomic<bool>> cancelar = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t orden = 0;
};

struct ResultadoTransferencia;

// Frenado del progreso, uno para todas las descargas (el progreso de varias comparte anuncio):
// cuándo salió el último anuncio y si hay un cambio retenido que saldrá al acabar la ventana
// (con su plazo ya programado).
struct AvisoProgreso {
    std::int64_t ultimo = -intervalo_progreso_ms;
    bool pendiente = false;
    bool programado = false;
};

// Los anuncios que esperan y el que está en la página.
struct EntregaLista {
    std::deque<AnuncioLista> cola;
    bool en_vuelo = false;
    // Un trabajador pidió al hilo principal que entregue.
    bool pedida = false;
    std::uint64_t turno = 0;
    // Cuándo salió el que está en la página, y si ya hay un plazo que lo vigila (uno a la vez:
    // uno por anuncio dejaba cientos de temporizadores vivos con la lista larga).
    plataforma::Reloj::Instante desde{};
    bool vigilada = false;
    // Ya se registró que la cola se llenó (una línea hasta que vuelva a vaciarse).
    bool desbordada = false;
};

// Los métodos reciben la aplicación para emitir "tinda:descargas" y lanzar trabajadores; los
// errores son los códigos que ve la página.
class GestorDescargas : public std::enable_shared_from_this<GestorDescargas> {
public:
    GestorDescargas(plataforma::Aplicacion& app, std::shared_ptr<plataforma::ClienteHttp> cliente);

    Resultado<std::string> agregar(plataforma::Aplicacion& app, const std::string& url,
                                   std::string_view nombre, const std::string& archivo,
                                   std::optional<std::uint64_t> total,
                                   std::optional<std::string> miniatura);
    Resultado<void> cancelar(plataforma::Aplicacion& app, std::string_view id);
    Resultado<void> reintentar(plataforma::Aplicacion& app, std::string_view id,
                               const std::string& url);
    Resultado<void> quitar(plataforma::Aplicacion& app, std::string_view id);
    Resultado<void> limpiar(plataforma::Aplicacion& app);
    // La más nueva primero; vacía con el cerrojo roto.
    std::vector<DescargaVista> vistas();
    Resultado<std::filesystem::path> ruta_completada(std::string_view id);

    // Anuncia "tinda:descargas"; con clave y sin forzar es progreso: como mucho un anuncio de
    // progreso cada 250 ms entre todas las descargas. Lo que se retiene sale al acabar la
    // ventana (con el reloj de la aplicación, en el hilo principal), así el último estado
    // siempre llega. Un anuncio sale cuando la página atendió el anterior; los que esperan se
    // juntan si la página no pierde con ello ningún estado (lo_contiene). Desde cualquier hilo.
    void difundir(plataforma::Aplicacion& app, const std::optional<std::string>& clave, bool forzar,
                  const std::optional<std::string>& nueva);

    // Al salir (bloquea): pide parar a las que corren y borra sus parciales.
    void limpiar_parciales_al_salir();

    // Las descargas que la vista empieza sola comparten las reservas de la lista: ninguna
    // elige un nombre que otra en curso tenga. Nada con el cerrojo roto. Se suelta al acabar.
    std::optional<std::filesystem::path> reservar_destino(const std::filesystem::path& carpeta,
                                                          std::string_view nombre);
    void soltar_destino(const std::filesystem::path& ruta);

    // ¿Tiene el foco del teclado la ventana principal? Al acabar una descarga, en el hilo
    // principal y solo si esa ventana existe (si no, se avisa). Por omisión responde la propia
    // ventana; si la consulta falla, también se avisa. Las pruebas ponen la suya.
    using Enfoque = std::function<Resultado<bool>(plataforma::Aplicacion&)>;
    void poner_enfoque(Enfoque enfoque) { enfoque_ = std::move(enfoque); }

    // Las pruebas acortan los plazos, antes de agregar ninguna descarga.
    void poner_plazos(PlazosTransferencia plazos) { plazos_ = plazos; }

private:
    friend class Transferencia;
    // Las pruebas rompen cerrojos y siembran la lista sin pasar por la red.
    friend struct AccesoPruebasGestor;

    // Con la lista tomada, fn(descarga, lista) para la de ese id; sin ella, o con el cerrojo
    // roto, el error que ve la página. fn devuelve un Resultado.
    template <class F>
    auto con_descarga(std::string_view id, F&& fn)
        -> decltype(fn(std::declval<Descarga&>(), std::declval<std::vector<Descarga>&>())) {
        auto l = lista_.bloquear();
        if (l.roto())
            return fallo(puente::error_pagina::lista_bloqueada);
        auto* d = buscar(*l, id);
        if (d == nullptr)
            return fallo(puente::error_pagina::no_encontrada);
        return fn(*d, *l);
    }
    // La primera con ese id, comparando el texto entero.
    static Descarga* buscar(std::vector<Descarga>& lista, std::string_view id);

    // Arranca en trabajadores las que quepan (tres a la vez como mucho), las más viejas antes.
    void lanzar_pendientes(plataforma::Aplicacion& app);
    // Cómo queda en la lista un intento acabado, el aviso y las siguientes.
    void terminar_transferencia(plataforma::Aplicacion& app, const std::string& id,
                                ResultadoTransferencia resultado);

    std::int64_t ms_desde_inicio(plataforma::Aplicacion& app) const;
    // Con la lista de ahora, a la cola de anuncios (o a la página si no hay cola).
    void anunciar(plataforma::Aplicacion& app, const std::optional<std::string>& nueva);
    void emitir_ya(plataforma::Aplicacion& app, const std::optional<std::string>& nueva);
    // En el hilo principal: saca anuncios mientras la página no tenga uno sin atender.
    void entregar_en_espera(plataforma::Aplicacion& app);
    void entregado(plataforma::Aplicacion& app, std::uint64_t turno);
    // Pasado el plazo, da por atendido el anuncio que siga en la página desde plazo_entrega.
    void vigilar_entrega(plataforma::Aplicacion& app, std::chrono::milliseconds plazo);
    void programar_retenido(plataforma::Aplicacion& app, std::int64_t espera);

    // Cerrojos que nunca se toman a la vez, salvo la lista dentro de la entrega (así el orden
    // de la cola es el de los cambios).
    Protegido<Reservas> reservados_;
    Protegido<AvisoProgreso> progreso_;
    Protegido<EntregaLista> entrega_;
    Protegido<std::vector<Descarga>> lista_;
    // Solo en el hilo principal: ya hay un bucle de entrega más arriba en la pila.
    bool entregando_ = false;
    std::atomic<std::uint64_t> siguiente_{0};
    std::shared_ptr<plataforma::ClienteHttp> cliente_;
    plataforma::Reloj::Instante inicio_;
    Enfoque enfoque_;
    PlazosTransferencia plazos_;
};

// Aviso de fin de descarga en el idioma del sistema; los errores solo se registran.
void avisar_descarga(plataforma::Aplicacion& app, const std::string& nombre, bool ok);

} // namespace tinda::descargas
