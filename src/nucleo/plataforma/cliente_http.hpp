#pragma once

// El cliente HTTP que usan las descargas y el actualizador, visto desde el núcleo. Lo
// implementa src/red_curl; las pruebas de la lógica ponen uno guionizado. Un cliente se
// comparte entre todas las transferencias y se llama desde varios trabajadores a la vez.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/ejecutor.hpp"

namespace tinda::plataforma {

// Quien recibe la respuesta, en el hilo de la transferencia.
class ReceptorHttp {
public:
    virtual ~ReceptorHttp() = default;
    // La cabecera de la respuesta final (tras las redirecciones); la longitud solo si el
    // servidor declara una exacta. false: parar sin más.
    virtual bool cabecera(long estado, std::optional<std::uint64_t> longitud) = 0;
    // Un trozo del cuerpo. false: parar sin más.
    virtual bool datos(const char* bytes, std::size_t largo) = 0;
    // Se consulta también mientras no llega nada (una vez por segundo o más): true para.
    virtual bool parar() = 0;
};

enum class FinHttp {
    Terminada,    // cuerpo completo
    Parada,       // el receptor lo pidió
    SinRespuesta, // no llegó la cabecera: nombre, conexión, TLS, redirecciones...
    Cortada,      // llegó la cabecera y falló el cuerpo
};

struct ResultadoHttp {
    FinHttp fin = FinHttp::Terminada;
    std::string error; // texto del cliente con SinRespuesta y Cortada
};

class ClienteHttp {
public:
    virtual ~ClienteHttp() = default;
    // GET sin cabeceras propias; bloquea hasta el final: solo en un trabajador.
    virtual ResultadoHttp obtener(const std::string& url, ReceptorHttp& receptor) = 0;
};

// Por dónde sale una petición.
struct SalidaHttp {
    // "http://host:puerto", "https://...", "socks5h://...", "socks4a://..." (con usuario y
    // clave si los lleva); nada: directa, sin proxy, ni siquiera el de las variables de entorno.
    std::optional<std::string> proxy;
};

// Límites de un cliente; los que no se dan no se ponen.
struct OpcionesHttp {
    bool solo_https = false; // también en las redirecciones
    // Un cuerpo más largo se corta (Cortada, o SinRespuesta si la longitud anunciada ya pasa).
    std::optional<std::uint64_t> tamano_maximo;
    // Por debajo de tantos bytes por segundo durante tantos segundos seguidos, se abandona.
    struct VelocidadMinima {
        long bytes_por_segundo = 0;
        long segundos = 0;
    };
    std::optional<VelocidadMinima> velocidad_minima;
    // Por dónde sale cada petición, preguntado en su hilo antes de conectar (un error la deja
    // SinRespuesta). Sin ella, lo que haga el cliente por su cuenta (variables http_proxy...).
    std::function<Resultado<SalidaHttp>(const std::string& url)> salida;
};

// Crea un cliente con esos límites. El programa da la de src/red_curl al arrancar y el núcleo
// la encuentra en el estado compartido; las pruebas de la lógica dan la suya.
using FabricaClienteHttp =
    std::function<Resultado<std::shared_ptr<ClienteHttp>>(const OpcionesHttp& opciones)>;

// La misma fábrica, con clientes que comprueban que obtener no corre en el hilo principal
// (TINDA_SOLO_TRABAJADOR): quien implementa el cliente no tiene el ejecutor. La ponen el
// arranque y la plataforma en memoria; ejecutor debe vivir más que ellos.
FabricaClienteHttp solo_en_trabajadores(Ejecutor& ejecutor, FabricaClienteHttp fabrica);

} // namespace tinda::plataforma
