#pragma once

// Actualizaciones firmadas: comprobar al arrancar y cada seis horas, descargar, verificar e
// instalar la versión nueva en el sitio de la instalada, y ofrecer el reinicio en la bandeja.
// Nunca reinicia solo. Una instalación del gestor de paquetes ("deb") no se toca: la versión
// nueva se ofrece para que el usuario la instale con él.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::actualizador {

inline constexpr std::chrono::seconds intervalo_actualizacion{21600};
inline constexpr std::uint64_t tamano_maximo_paquete = 512ull << 20;

// Lo que el actualizador necesita saber; config_compilada() da el del programa y las pruebas
// registran el suyo en el estado compartido antes de arrancar.
struct ConfigActualizador {
    std::string endpoint;      // puede llevar {{current_version}}, {{target}}, {{arch}}...
    std::string clave_publica; // Base64 del archivo .pub de minisign
    std::string version_actual;
    // La carpeta de la instalación empaquetada que corre; nada si no lo es (un árbol de
    // compilación), y entonces no se actualiza.
    std::optional<std::filesystem::path> carpeta_instalacion;
    std::optional<std::string> tipo_paquete; // el del archivo "tipo_paquete": "tar" o "deb"
    std::string sistema = "linux";
    std::string arquitectura = "x86_64";
    // http a 127.0.0.1, [::1] o localhost además de https (solo pruebas).
    bool http_local = false;
    std::shared_ptr<plataforma::ClienteHttp> cliente; // nada: se crea al buscar
    // Con qué se crea; sin ella, la del estado compartido (buscar_e_instalar con la app).
    plataforma::FabricaClienteHttp fabrica;
};

// La configuración fijada al compilar, con la carpeta del ejecutable que corre si es una
// instalación empaquetada.
ConfigActualizador config_compilada();

// Los límites del cliente que crea el actualizador: un servidor que gotea o que no acaba no
// retiene al trabajador para siempre (por debajo de 1 KiB/s durante 60 s se abandona).
plataforma::OpcionesHttp opciones_cliente(bool http_local);

// La dirección de un paquete que se ofrece al gestor de paquetes (el usuario lo instala como
// administrador): https (http a la máquina local solo con http_local), sin usuario ni clave,
// sin consulta ni fragmento, y en el host y puerto del servidor de actualizaciones (el de la
// dirección del manifiesto). Un manifiesto alterado no puede llevar a otra máquina una versión
// y un nombre firmados de verdad.
Resultado<Url> direccion_ofrecida(const std::string& texto, const Url& servidor, bool http_local);

struct Novedad {
    std::string version;
    // Solo si la instala el gestor de paquetes: la dirección del paquete publicado, que se
    // ofrece sin bajarlo. Sin ella, la versión ya está instalada.
    std::optional<std::string> url_paquete;
};

// nada: sin actualización; una novedad: instalada u ofrecida; error: su texto.
using Busqueda = Resultado<std::optional<Novedad>>;

// Bloquea (red y disco): solo en un trabajador.
Busqueda buscar_e_instalar(const ConfigActualizador& config);
// Con la configuración registrada en el estado compartido, o la compilada.
Busqueda buscar_e_instalar(plataforma::Aplicacion& app);

// Empieza la tarea y vuelve en seguida: la primera búsqueda ya, en un trabajador; tras un
// error, sin novedad o con una versión ofrecida, otra a las seis horas; tras instalar, ninguna
// más.
void iniciar_actualizador(plataforma::Aplicacion& app, Idioma idioma);
// Lo mismo con la búsqueda inyectada.
void iniciar_actualizador(plataforma::Aplicacion& app, Idioma idioma,
                          std::function<Busqueda()> buscar);

// Tras instalar: la oferta de reinicio en la bandeja y el aviso, en el idioma dado.
void anunciar_instalada(plataforma::Aplicacion& app, Idioma idioma, const std::string& version);

// Con una versión que instala el gestor de paquetes: "actualizar" en la bandeja abre la
// dirección del paquete, y un aviso sin sonido, uno solo por versión (también entre arranques).
void anunciar_disponible(plataforma::Aplicacion& app, Idioma idioma, const Novedad& novedad);

} // namespace tinda::actualizador
