#pragma once

// Un comando de la página tal como lo atiende el puente: nombre exacto, argumentos en orden,
// hilo y cuerpo. La tabla la compone el programa con los comandos de cada facilidad.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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

// El tipo C++ de un argumento dice su clase y de dónde se saca ya decodificado; un tipo que
// el puente no sabe decodificar no compila.
template <class T> struct TipoArgumento;

template <> struct TipoArgumento<std::string> {
    static constexpr Clase clase = Clase::Cadena;
    static const std::string& de(const Valor& v) { return *v.cadena; }
};
template <> struct TipoArgumento<bool> {
    static constexpr Clase clase = Clase::Booleano;
    static bool de(const Valor& v) { return *v.booleano; }
};
template <> struct TipoArgumento<std::int64_t> {
    static constexpr Clase clase = Clase::Entero;
    static std::int64_t de(const Valor& v) { return *v.entero; }
};
template <> struct TipoArgumento<std::optional<std::string>> {
    static constexpr Clase clase = Clase::CadenaOpcional;
    static const std::optional<std::string>& de(const Valor& v) { return v.cadena; }
};
template <> struct TipoArgumento<std::optional<bool>> {
    static constexpr Clase clase = Clase::BooleanoOpcional;
    static std::optional<bool> de(const Valor& v) { return v.booleano; }
};
template <> struct TipoArgumento<std::optional<std::int64_t>> {
    static constexpr Clase clase = Clase::EnteroOpcional;
    static std::optional<std::int64_t> de(const Valor& v) { return v.entero; }
};
template <> struct TipoArgumento<std::optional<std::uint64_t>> {
    static constexpr Clase clase = Clase::NoNegativoOpcional;
    static std::optional<std::uint64_t> de(const Valor& v) { return v.no_negativo; }
};

enum class Hilo { Principal, Trabajador };

namespace detalle {

template <class... A> using Argumentos = std::tuple<std::remove_cvref_t<A>...>;

template <std::size_t I, class Tupla> using Tipo = std::tuple_element_t<I, Tupla>;

template <class Tupla, std::size_t... I>
std::vector<Parametro> parametros(const std::array<std::string_view, sizeof...(I)>& claves,
                                  std::index_sequence<I...>) {
    return {Parametro{claves[I], TipoArgumento<Tipo<I, Tupla>>::clase}...};
}

} // namespace detalle

// Un comando cuyos argumentos salen de la firma de su cuerpo: una clave por parámetro, en
// orden; la clase de cada uno la da su tipo, y el cuerpo los recibe ya con ese tipo.
template <class R, class... A, class... Claves>
Comando comando_tipado(std::string_view nombre, Hilo hilo,
                       R (*cuerpo)(plataforma::Aplicacion&, A...), Claves... claves) {
    static_assert(sizeof...(Claves) == sizeof...(A), "una clave por argumento");
    using Tupla = detalle::Argumentos<A...>;
    auto orden = std::index_sequence_for<A...>{};
    Comando c{nombre,
              detalle::parametros<Tupla>({std::string_view(claves)...}, orden),
              hilo == Hilo::Trabajador,
              {}};
    c.cuerpo = [cuerpo](plataforma::Aplicacion& app,
                        const std::vector<Valor>& a) -> Resultado<nlohmann::ordered_json> {
        return [&]<std::size_t... I>(std::index_sequence<I...>)->Resultado<nlohmann::ordered_json> {
            return cuerpo(app, TipoArgumento<detalle::Tipo<I, Tupla>>::de(a[I])...);
        }
        (std::index_sequence_for<A...>{});
    };
    return c;
}

template <class R, class... A, class... Claves>
Comando comando_tipado(std::string_view nombre, R (*cuerpo)(plataforma::Aplicacion&, A...),
                       Claves... claves) {
    return comando_tipado(nombre, Hilo::Principal, cuerpo, claves...);
}

// Igual, para los que contestan más tarde: el último parámetro del cuerpo es su Terminar.
template <class... A, class... Claves>
Comando comando_diferido(std::string_view nombre, void (*cuerpo)(plataforma::Aplicacion&, A...),
                         Claves... claves) {
    static_assert(sizeof...(Claves) + 1 == sizeof...(A), "una clave por argumento y Terminar");
    using Tupla = detalle::Argumentos<A...>;
    static_assert(std::is_same_v<std::tuple_element_t<sizeof...(Claves), Tupla>, Terminar>);
    auto orden = std::index_sequence_for<Claves...>{};
    Comando c{nombre, detalle::parametros<Tupla>({std::string_view(claves)...}, orden), false, {}};
    c.diferido = [cuerpo](plataforma::Aplicacion& app, const std::vector<Valor>& a,
                          Terminar terminar) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            cuerpo(app, TipoArgumento<detalle::Tipo<I, Tupla>>::de(a[I])..., std::move(terminar));
        }
        (std::index_sequence_for<Claves...>{});
    };
    return c;
}

// Los comandos que atiende el puente de una aplicación; se registra en su estado compartido.
struct TablaComandos {
    std::vector<Comando> comandos;

    // Nada si el nombre no es exactamente uno de la tabla.
    const Comando* buscar(std::string_view nombre) const;
};

} // namespace tinda::puente
