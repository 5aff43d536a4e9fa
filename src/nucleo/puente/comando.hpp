#pragma once

// Un comando de la página tal como lo atiende el puente: nombre exacto, argumentos en orden,
// hilo y cuerpo. La tabla la compone el programa con los comandos de cada facilidad.

#include <functional>
#include <memory>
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

// Los comandos que atiende el puente de una aplicación; se registra en su estado compartido.
struct TablaComandos {
    std::vector<Comando> comandos;

    // Nada si el nombre no es exactamente uno de la tabla.
    const Comando* buscar(std::string_view nombre) const;
};

} // namespace tinda::puente
