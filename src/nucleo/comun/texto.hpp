#pragma once

#include <string>
#include <string_view>

namespace tinda {

// UTF-8 bien formado (sin sustitutos, sin formas largas, hasta U+10FFFF).
bool es_utf8_valido(std::string_view s);

// Añade s como cadena JSON solo en ASCII (lo demás con \uXXXX; un byte que no es UTF-8 da
// U+FFFD): el mismo texto que nlohmann con ensure_ascii y error_handler_t::replace.
void agregar_cadena_json(std::string& salida, std::string_view s);

// Sustituye cada "{clave}" por valor (sustitución simple, sin escapes).
std::string sustituir(std::string texto, std::string_view clave, std::string_view valor);

} // namespace tinda
