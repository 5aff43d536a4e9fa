#include "nucleo/comun/json.hpp"

namespace tinda {

namespace {

// La anidación más honda, sin contar corchetes dentro de cadenas; se para al pasar el tope.
bool anidacion_admitida(std::string_view texto, std::size_t maxima) {
    std::size_t nivel = 0;
    bool en_cadena = false;
    bool escape = false;
    for (char c : texto) {
        if (en_cadena) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                en_cadena = false;
            continue;
        }
        if (c == '"') {
            en_cadena = true;
        } else if (c == '[' || c == '{') {
            if (++nivel > maxima)
                return false;
        } else if ((c == ']' || c == '}') && nivel > 0) {
            --nivel;
        }
    }
    return true;
}

} // namespace

Resultado<nlohmann::json> analizar_json(std::string_view texto, std::size_t profundidad_maxima) {
    if (!anidacion_admitida(texto, profundidad_maxima))
        return fallo("está anidado en exceso (más de " + std::to_string(profundidad_maxima) +
                     " niveles)");
    auto j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded())
        return fallo("no es JSON válido");
    return j;
}

} // namespace tinda
