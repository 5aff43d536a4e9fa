#pragma once

// El manifiesto que sirve el servidor de actualizaciones: la versión publicada y, por
// plataforma o para todas, la dirección del paquete y su firma.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/actualizador/version.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"

namespace tinda::actualizador {

// Mover el json miembro no lanza, aunque su código de comprobación lo parezca.
struct Manifiesto {      // NOLINT(bugprone-exception-escape)
    std::string version; // tal como viene ("version" o, si falta, "name")
    Version analizada;
    std::optional<std::string> notas;
    std::optional<std::string> fecha;
    nlohmann::json plataformas; // objeto, o null si no hay
    std::optional<std::string> url;
    std::optional<std::string> firma;
};

struct PaqueteElegido {
    std::string version;
    std::string url;
    std::string firma; // Base64 del archivo de firma
};

// Comprueba la forma entera (tipos de los campos conocidos y versión) antes de decidir nada.
Resultado<Manifiesto> analizar_manifiesto(std::string_view texto);

// Claves de plataforma en orden de preferencia: con el tipo de paquete delante, si lo hay.
std::vector<std::string> claves_plataforma(std::string_view sistema, std::string_view arquitectura,
                                           const std::optional<std::string>& tipo_paquete);

// La primera clave presente en "platforms"; si no hay ninguna, "url" y "signature" de arriba
// (salvo sin admite_general: un paquete que no es del tipo pedido no sirve). El error nombra
// el campo que falta.
Resultado<PaqueteElegido> elegir_paquete(const Manifiesto& m,
                                         const std::vector<std::string>& claves,
                                         bool admite_general = true);

// El último segmento de la ruta de la URL (el nombre del paquete publicado).
std::string nombre_de_archivo(const Url& url);

// El manifiesto no va firmado: la versión y el archivo que cuentan son los del comentario de
// confianza de la firma, que ha de nombrar los mismos que el manifiesto, y una versión más
// nueva que la instalada (si no, un servidor podría volver a dar un paquete viejo firmado).
Resultado<void> comprobar_comentario(std::string_view comentario, const PaqueteElegido& p,
                                     std::string_view archivo, const Version& actual);

struct VariablesEndpoint {
    std::string version_actual;
    std::string sistema;
    std::string arquitectura;
    std::string tipo_paquete;
};

// Sustituye "{{current_version}}", "{{target}}", "{{arch}}" y "{{bundle_type}}".
std::string sustituir_variables(std::string endpoint, const VariablesEndpoint& v);

} // namespace tinda::actualizador
