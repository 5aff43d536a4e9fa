#pragma once

// Los seis eventos hacia la página y a quién llegan.

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::puente {

enum class Evento { Vidrio, Navegar, Enfoque, Transparencia, Menu, Descargas };

struct DescripcionEvento {
    Evento evento;
    std::string_view nombre;
    bool solo_principal; // si no, a todas las ventanas
};

inline constexpr std::array<DescripcionEvento, 6> catalogo_eventos = {{
    {Evento::Vidrio, "tinda:vidrio", false},
    {Evento::Navegar, "tinda:navegar", true},
    {Evento::Enfoque, "tinda:enfoque", false},
    {Evento::Transparencia, "tinda:transparencia", false},
    {Evento::Menu, "tinda:menu", true},
    {Evento::Descargas, "tinda:descargas", false},
}};

const DescripcionEvento& describir(Evento e);

// Emite con los receptores del catálogo. Desde cualquier hilo.
Resultado<void> emitir(plataforma::Aplicacion& app, Evento evento,
                       const nlohmann::ordered_json& carga);
// Lo mismo con la carga ya escrita en JSON ASCII.
Resultado<void> emitir_texto(plataforma::Aplicacion& app, Evento evento, std::string carga_json);
// Y al_entregar cuando las páginas ya lo atendieron (Aplicacion::emitir_texto_y_esperar).
Resultado<void> emitir_texto_y_esperar(plataforma::Aplicacion& app, Evento evento,
                                       std::string carga_json, std::function<void()> al_entregar);

} // namespace tinda::puente
