#pragma once

// Lo puro de los avisos nativos: el destino de un clic, los textos limpios y el hilo en el
// que el centro de avisos los agrupa.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "nucleo/puente/argumentos.hpp"

namespace tinda::avisos {

inline constexpr std::size_t maximo_titulo_aviso = 120;
inline constexpr std::size_t maximo_cuerpo_aviso = 300;

// El destino sin cambios, o DestinoNoValido.
tl::expected<std::string, puente::ErrorValidacion> validar_destino(std::string_view destino);

// Sin caracteres de control (salvo el salto de línea) y con a lo sumo `maximo` caracteres;
// si sobra, los primeros maximo − 1 más "…".
std::string limpiar_texto(std::string_view texto, std::size_t maximo);

// "tinda" sin destino; /t/x/c/y para /t/x/c/y/...; si no, el destino mismo.
std::string hilo_de_aviso(std::optional<std::string_view> destino);

} // namespace tinda::avisos
