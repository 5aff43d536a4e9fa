#include "nucleo/ventana/enlaces.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_comun.hpp"
#include "nucleo/comun/texto.hpp"

namespace {

bool de_ruta(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '/';
}

bool empieza(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// El guion lleva la ruta como una cadena JSON que, leída, devuelve la ruta (o, si no era
// UTF-8, la ruta con sustitutos): nunca código fuera de la cadena.
void revisar_guion(const std::string& guion, std::string_view antes, std::string_view despues,
                   std::string_view ruta) {
    EXIGIR(empieza(guion, antes));
    EXIGIR(guion.size() >= antes.size() + despues.size());
    EXIGIR(guion.substr(guion.size() - despues.size()) == despues);
    const std::string literal =
        guion.substr(antes.size(), guion.size() - antes.size() - despues.size());
    const auto j = nlohmann::json::parse(literal, nullptr, false);
    EXIGIR(j.is_string());
    if (tinda::es_utf8_valido(ruta))
        EXIGIR(j.get<std::string>() == ruta);
}

} // namespace

// Enlaces tinda:// y vueltas del inicio de sesión: lo aceptado es una ruta de la página de
// una de las dos formas, hecha solo de caracteres seguros, y se acepta igual dos veces.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view enlace(reinterpret_cast<const char*>(datos), tam);
    const auto conversacion = tinda::ventana::ruta_de_conversacion(enlace);
    const auto vuelta = tinda::ventana::ruta_de_vuelta(enlace);
    const auto ruta = tinda::ventana::ruta_de_enlace(enlace);
    EXIGIR(!(conversacion && vuelta));
    EXIGIR(ruta == (conversacion ? conversacion : vuelta));

    if (conversacion) {
        EXIGIR(empieza(*conversacion, "/t/"));
        EXIGIR(conversacion->find("/c/") != std::string::npos);
        EXIGIR(conversacion->find("//") == std::string::npos);
        EXIGIR(conversacion->find("/../") == std::string::npos);
        for (char c : *conversacion)
            EXIGIR(de_ruta(c));
        // La ruta vuelta a enlace da la misma ruta.
        EXIGIR(tinda::ventana::ruta_de_conversacion("tinda:/" + *conversacion) == conversacion);
    }
    if (vuelta) {
        EXIGIR(empieza(*vuelta, "/?google") || empieza(*vuelta, "/?apple"));
        const auto igual = vuelta->find('=');
        EXIGIR(igual != std::string::npos && vuelta->find('=', igual + 1) == std::string::npos);
        for (char c : vuelta->substr(2))
            EXIGIR(de_ruta(c) || c == '=');
        EXIGIR(vuelta->find('/', 1) == std::string::npos);
        const std::string proveedor = empieza(*vuelta, "/?google") ? "google" : "apple";
        EXIGIR(tinda::ventana::ruta_de_vuelta("tinda://auth/" + proveedor + vuelta->substr(1)) ==
               vuelta);
    }

    const std::string_view para_guion = ruta ? std::string_view(*ruta) : enlace;
    revisar_guion(tinda::ventana::guion_ruta_inicial(para_guion),
                  "window.__TINDA_RUTA_INICIAL__ = ", ";", para_guion);
    revisar_guion(tinda::ventana::guion_reemplazar(para_guion), "location.replace(", ");",
                  para_guion);
    return 0;
}
