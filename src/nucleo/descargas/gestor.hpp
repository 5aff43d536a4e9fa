#pragma once

// La lista de descargas de esta ejecución (solo en memoria), sus transferencias y el evento
// "tinda:descargas". Un GestorDescargas por ejecución, en el estado compartido; lo usan los
// comandos (hilo principal), las transferencias (trabajadores) y la salida.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/comun/protegido.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/descargas/nombres.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::descargas {

inline constexpr std::size_t max_simultaneas = 3;
inline constexpr std::int64_t intervalo_progreso_ms = 250;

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

// Cómo acabó un intento.
struct ResultadoTransferencia {
    enum class Tipo { completada, cancelada, fallida } tipo = Tipo::completada;
    MotivoFallo motivo = MotivoFallo::desconocido;
    bool operator==(const ResultadoTransferencia&) const = default;
};

// Frenado del progreso de una descarga: cuándo salió su último evento y si hay un cambio
// retenido que saldrá al acabar la ventana (con su plazo ya programado).
struct AvisoProgreso {
    std::int64_t ultimo = 0;
    bool pendiente = false;
    bool programado = false;
};

class GestorDescargas : public std::enable_shared_from_this<GestorDescargas> {
public:
    GestorDescargas(plataforma::Aplicacion& app, std::shared_ptr<ClienteHttp> cliente);

    // Tres cerrojos que nunca se toman a la vez.
    Protegido<Reservas> reservados;
    Protegido<std::map<std::string, AvisoProgreso>> ultimos_avisos;
    Protegido<std::vector<Descarga>> lista;
    std::atomic<std::uint64_t> siguiente{0};
    std::shared_ptr<ClienteHttp> cliente;
    plataforma::Reloj::Instante inicio;

    // ¿Tiene el foco del teclado la ventana principal? Hilo principal. La interfaz de las
    // ventanas aún no lo pregunta: sin respuesta se avisa siempre (como pide la regla cuando
    // la consulta falla). Las pruebas y el backend pueden ponerla.
    std::function<Resultado<bool>(plataforma::Aplicacion&)> enfoque;
};

// Lista y cambios (los errores son los códigos que ve la página).
Resultado<std::string> agregar(GestorDescargas& g, plataforma::Aplicacion& app,
                               const std::string& url, std::string_view nombre,
                               const std::string& archivo, std::optional<std::uint64_t> total,
                               std::optional<std::string> miniatura);
Resultado<void> cancelar(GestorDescargas& g, plataforma::Aplicacion& app, std::string_view id);
Resultado<void> reintentar(GestorDescargas& g, plataforma::Aplicacion& app, std::string_view id,
                           const std::string& url);
Resultado<void> quitar(GestorDescargas& g, plataforma::Aplicacion& app, std::string_view id);
Resultado<void> limpiar(GestorDescargas& g, plataforma::Aplicacion& app);
// La más nueva primero; vacía con el cerrojo roto.
std::vector<DescargaVista> vistas(GestorDescargas& g);
Resultado<std::filesystem::path> ruta_completada(GestorDescargas& g, std::string_view id);

// Emite "tinda:descargas"; con clave, como mucho un evento de progreso cada 250 ms por
// descarga salvo que se fuerce. Lo que se retiene sale al acabar la ventana (con el reloj de la
// aplicación, en el hilo principal), así el último estado siempre llega. Desde cualquier hilo.
void difundir(GestorDescargas& g, plataforma::Aplicacion& app,
              const std::optional<std::string>& clave, bool forzar,
              const std::optional<std::string>& nueva);

// Arranca en trabajadores las que quepan (tres a la vez como mucho), las más viejas antes.
void lanzar_pendientes(GestorDescargas& g, plataforma::Aplicacion& app);

// Un intento completo; bloquea: solo en un trabajador.
ResultadoTransferencia transferir(GestorDescargas& g, plataforma::Aplicacion& app,
                                  const std::string& id, const std::string& url,
                                  const std::shared_ptr<std::atomic<bool>>& cancelar);
void terminar_transferencia(GestorDescargas& g, plataforma::Aplicacion& app, const std::string& id,
                            ResultadoTransferencia resultado);

// Al salir (bloquea): pide parar a las que corren y borra sus parciales.
void limpiar_parciales_al_salir(GestorDescargas& g);

// Aviso de fin de descarga en el idioma del sistema; los errores solo se registran.
void avisar_descarga(plataforma::Aplicacion& app, const std::string& nombre, bool ok);

// "{código} {frase}" o "{código} <unknown status code>".
std::string texto_estado_http(long estado);

} // namespace tinda::descargas
