#pragma once

// Versiones semánticas (mayor.menor.parche[-previa][+compilación]) y su orden de precedencia.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/comun/resultado.hpp"

namespace tinda::actualizador {

struct Version {
    std::uint64_t mayor = 0;
    std::uint64_t menor = 0;
    std::uint64_t parche = 0;
    std::vector<std::string> previa; // identificadores tras "-"; vacía: versión publicada
};

// Estricta: sin "v" delante, sin ceros a la izquierda, sin espacios.
Resultado<Version> analizar_version(std::string_view texto);

// <0, 0, >0 por precedencia; la parte de compilación ("+...") no cuenta.
int comparar(const Version& a, const Version& b);

} // namespace tinda::actualizador
