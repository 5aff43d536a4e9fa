#pragma once

// Analizador de URL según el estándar WHATWG (URL Standard): analizador básico con base
// opcional, componentes con los nombres de la API URL de los navegadores, origen y
// comparación de mismo origen, y el analizador application/x-www-form-urlencoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

// Origen de una URL: una tupla (esquema, host, puerto) o un origen opaco.
struct Origen {
    bool opaco = true;
    std::string esquema;
    std::string host;                    // host serializado (IPv6 entre corchetes)
    std::optional<std::uint16_t> puerto; // nulo si es el de por defecto o no hay

    // Serialización ASCII: "null" si es opaco.
    std::string serializar() const;
    // Mismo origen: tuplas iguales; dos opacos nunca lo son (salvo el mismo objeto, que aquí
    // no se distingue: se responde false).
    bool mismo_que(const Origen& otro) const;
};

class Url {
public:
    // Analizador básico. El error es un texto corto en español que dice qué falló.
    static Resultado<Url> analizar(std::string_view entrada, const Url* base = nullptr);

    // Componentes como los expone la API URL (getters de WHATWG).
    std::string href() const;
    std::string protocol() const; // esquema + ":"
    const std::string& username() const { return usuario_; }
    const std::string& password() const { return clave_; }
    std::string host() const;     // hostname + ":" + puerto si lo hay
    std::string hostname() const; // host serializado, o ""
    std::string port() const;     // "" si no hay puerto
    std::string pathname() const;
    std::string search() const; // "" o "?" + consulta
    std::string hash() const;   // "" o "#" + fragmento

    Origen origen() const;

    // Acceso directo a las partes del registro de URL.
    const std::string& esquema() const { return esquema_; }
    bool tiene_host() const { return host_.has_value(); }
    const std::optional<std::uint16_t>& puerto() const { return puerto_; }
    bool ruta_opaca() const { return ruta_es_opaca_; }
    const std::optional<std::string>& consulta() const { return consulta_; }
    const std::optional<std::string>& fragmento() const { return fragmento_; }
    bool esquema_especial() const;

private:
    friend class AnalizadorUrl;
    std::string esquema_;
    std::string usuario_;
    std::string clave_;
    std::optional<std::string> host_; // serializado
    std::optional<std::uint16_t> puerto_;
    bool ruta_es_opaca_ = false;
    std::vector<std::string> ruta_; // segmentos (si no es opaca)
    std::string ruta_opaca_texto_;  // si es opaca
    std::optional<std::string> consulta_;
    std::optional<std::string> fragmento_;
};

// Puerto por defecto de un esquema especial ("http" 80, "https" 443, "ws" 80, "wss" 443,
// "ftp" 21), o nada.
std::optional<std::uint16_t> puerto_por_defecto(std::string_view esquema);

bool mismo_origen(const Url& a, const Url& b);

// "domain to ASCII" del estándar (UTS #46 no transicional, vía libidn2). Sin estricto incluye
// el rechazo de códigos de punto de dominio prohibidos, como el analizador de host. Nada si falla.
std::optional<std::string> dominio_a_ascii(std::string_view dominio, bool estricto = false);

// Analizador application/x-www-form-urlencoded: pares nombre/valor en orden.
std::vector<std::pair<std::string, std::string>> analizar_formulario(std::string_view entrada);

} // namespace tinda
