#pragma once

// Un entorno de variables hecho a mano, para las funciones que leen el del proceso.

#include <map>
#include <optional>
#include <string>

#include "linux/carpetas.hpp"

namespace tinda::prueba {

inline LectorEntorno entorno(std::map<std::string, std::string> vars) {
    return [vars](const char* n) -> std::optional<std::string> {
        auto it = vars.find(n);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

} // namespace tinda::prueba
