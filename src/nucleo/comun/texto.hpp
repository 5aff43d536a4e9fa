#pragma once

#include <string>
#include <string_view>

namespace tinda {

struct CaracterUtf8 {
    char32_t punto = 0;
    std::size_t largo = 1;
    bool valido = false;
};

// El carácter UTF-8 bien formado que empieza en s[i]; si no lo es, un byte inválido.
CaracterUtf8 leer_utf8(std::string_view s, std::size_t i);

// UTF-8 bien formado (sin sustitutos, sin formas largas, hasta U+10FFFF).
bool es_utf8_valido(std::string_view s);

// Añade el código de punto cp (hasta U+10FFFF) en UTF-8.
void agregar_utf8(std::string& salida, char32_t cp);

// Decodificación con reemplazo: cada tramo mal formado, hasta el primer byte que no podía
// seguir (que se vuelve a leer), da un U+FFFD. En UTF-32 o de nuevo en UTF-8.
std::u32string a_utf32(std::string_view s);
std::string sanear_utf8(std::string_view s);

// Añade s como cadena JSON solo en ASCII (lo demás con \uXXXX; cada tramo mal formado, hasta
// el primer byte que no podía seguir, da un U+FFFD): el mismo texto que nlohmann con
// ensure_ascii y error_handler_t::replace.
void agregar_cadena_json(std::string& salida, std::string_view s);

// Sustituye cada "{clave}" por valor (sustitución simple, sin escapes).
std::string sustituir(std::string texto, std::string_view clave, std::string_view valor);

} // namespace tinda
