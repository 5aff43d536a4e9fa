#pragma once

#include <string>
#include <string_view>

namespace tinda {

// UTF-8 bien formado (sin sustitutos, sin formas largas, hasta U+10FFFF).
bool es_utf8_valido(std::string_view s);

// Sustituye cada "{clave}" por valor (sustitución simple, sin escapes).
std::string sustituir(std::string texto, std::string_view clave, std::string_view valor);

} // namespace tinda
