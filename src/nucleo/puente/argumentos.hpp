#pragma once

// Decodificación de los argumentos de los comandos de la página, en el orden de la tabla de
// cada comando. El primero que falta o no se puede leer termina la llamada antes del cuerpo.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"

namespace tinda::puente {

enum class Clase {
    Cadena,
    Booleano,
    Entero,         // −2^63 .. 2^63−1, sin fracción ni exponente
    CadenaOpcional, // ausente o null = nada
    BooleanoOpcional,
    EnteroOpcional,
    NoNegativoOpcional, // 0 .. 2^64−1, ausente o null = nada
};

struct Parametro {
    std::string_view clave;
    Clase clase;
};

// Un argumento ya decodificado.
struct Valor {
    std::optional<std::string> cadena;
    std::optional<bool> booleano;
    std::optional<std::int64_t> entero;
    std::optional<std::uint64_t> no_negativo;
};

// Decodifica en orden; el error es el texto del armazón que nombra la clave y el comando.
Resultado<std::vector<Valor>> decodificar(std::string_view comando,
                                          const std::vector<Parametro>& parametros,
                                          const nlohmann::json& argumentos);

enum class ErrorValidacion { UrlNoValida, DestinoNoValido, TotalNoValido };

std::string_view codigo(ErrorValidacion e);

// La comprobación de URL que comparten los comandos.
tl::expected<Url, ErrorValidacion> url_valida(std::string_view texto);

} // namespace tinda::puente
