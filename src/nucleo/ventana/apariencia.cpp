/*
 * Turns page requests about appearance and status into calls on the platform application, and
 * shapes each outcome as JSON. Requests that can fail return JSON null on success or an error; the
 * two that only read a value return it directly. Counts and addresses are checked before the
 * platform is asked to do anything with them.
 */
#include "nucleo/ventana/apariencia.hpp"

#include <algorithm>

#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/puente/argumentos.hpp"
#include "nucleo/puente/contrato.hpp"

namespace tinda::ventana {

using puente::codigo;
using puente::ErrorValidacion;
using puente::url_valida;

using json = nlohmann::ordered_json;

std::optional<std::string> texto_insignia(std::uint64_t total) {
    total = std::min<std::uint64_t>(total, 4294967295u);
    if (total == 0)
        return std::nullopt;
    if (total >= 100)
        return "99+";
    return std::to_string(total);
}

Resultado<json> tinda_tema(plataforma::Aplicacion& app, bool oscuro) {
    auto* v = app.ventana(puente::ventana_principal);
    if (v == nullptr)
        return fallo(puente::error_pagina::sin_ventana);
    if (auto r = v->poner_tema(oscuro); !r)
        return fallo(r.error());
    return json(nullptr);
}

json tinda_transparencia_reducida(plataforma::Aplicacion& app) {
    return app.transparencia_reducida();
}

json tinda_version(plataforma::Aplicacion& app) {
    return {{"version", identidad().version}, {"plataforma", app.plataforma()}};
}

Resultado<json> tinda_no_leidos(plataforma::Aplicacion& app, std::int64_t total) {
    // Has to come before the unsigned cast below: -1 would turn into 18446744073709551615 and show
    // as "99+".
    if (total < 0)
        return fallo(std::string(codigo(ErrorValidacion::TotalNoValido)));
    if (app.ventana(puente::ventana_principal) == nullptr)
        return fallo(puente::error_pagina::sin_ventana);
    if (auto r = app.poner_insignia(texto_insignia(static_cast<std::uint64_t>(total))); !r)
        return fallo(r.error());
    return json(nullptr);
}

Resultado<json> tinda_abrir_fuera(plataforma::Aplicacion& app, const std::string& url) {
    auto valida = url_valida(url);
    if (!valida)
        return fallo(std::string(codigo(valida.error())));
    // Opens the parsed form of the address, so what goes out is what url_valida accepted. The
    // platform's own reason stays in the log and the caller gets a fixed error.
    if (auto r = app.abrir_fuera(valida->href()); !r) {
        registro::aviso(registro::lib, "no se pudo abrir fuera: " + r.error());
        return fallo(puente::error_pagina::no_se_abrio);
    }
    return json(nullptr);
}

} // namespace tinda::ventana
