#pragma once

// Los 17 comandos de la página: nombre exacto, argumentos en orden, hilo y cuerpo.

#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/puente/argumentos.hpp"

namespace tinda::puente {

// El resultado JSON del comando, o el texto de error que recibe la página.
using Cuerpo = std::function<Resultado<nlohmann::ordered_json>(plataforma::Aplicacion&,
                                                       const std::vector<Valor>&)>;

// Para los que contestan más tarde sin bloquear (esperan al usuario): terminar se llama una
// vez, en el hilo principal.
using Terminar = std::function<void(Resultado<nlohmann::ordered_json>)>;
using CuerpoDiferido =
    std::function<void(plataforma::Aplicacion&, const std::vector<Valor>&, Terminar)>;

struct Comando {
    std::string_view nombre;
    std::vector<Parametro> parametros;
    bool en_trabajador = false; // el cuerpo bloquea: va a un trabajador
    Cuerpo cuerpo;
    CuerpoDiferido diferido = {}; // si está, contesta él en lugar de cuerpo
};

// Nada si el nombre no es exactamente uno de los 17.
const Comando* buscar_comando(std::string_view nombre);

const std::vector<Comando>& tabla_comandos();

} // namespace tinda::puente
