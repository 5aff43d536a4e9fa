#include "nucleo/ajustes/ajustes.hpp"

#include <charconv>
#include <cmath>
#include <tuple>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/json.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda::ajustes {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// El número más corto que se relee igual, con ".0" en los enteros; null si no es finito.
std::string real_json(double d) {
    if (!std::isfinite(d))
        return "null";
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, p);
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// Cómo se lee y se escribe cada tipo de ajuste. Leer falla con lo que se esperaba.
Resultado<void> leer_valor(const json& v, bool& destino) {
    if (!v.is_boolean())
        return fallo("debe ser true o false");
    destino = v.get<bool>();
    return {};
}

std::string escribir_valor(bool v) {
    return v ? "true" : "false";
}

Resultado<void> leer_valor(const json& v, std::uint8_t& destino) {
    const bool cabe =
        v.is_number_unsigned()
            ? v.get<std::uint64_t>() <= 255
            : v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
    if (!cabe)
        return fallo("debe ser un entero de 0 a 255");
    destino = static_cast<std::uint8_t>(v.get<std::int64_t>());
    return {};
}

std::string escribir_valor(std::uint8_t v) {
    return std::to_string(v);
}

// Un entero JSON vale como real.
Resultado<void> leer_valor(const json& v, double& destino) {
    if (!v.is_number())
        return fallo("debe ser un número");
    destino = v.get<double>();
    return {};
}

std::string escribir_valor(double v) {
    return real_json(v);
}

Resultado<void> leer_valor(const json& v, std::optional<std::array<double, 2>>& destino) {
    if (v.is_null()) {
        destino.reset();
        return {};
    }
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        return fallo("debe ser null o una lista de dos números");
    destino = std::array<double, 2>{v[0].get<double>(), v[1].get<double>()};
    return {};
}

std::string escribir_valor(const std::optional<std::array<double, 2>>& v) {
    if (!v)
        return "null";
    return "[\n    " + real_json((*v)[0]) + ",\n    " + real_json((*v)[1]) + "\n  ]";
}

// Cada ajuste, una vez: su clave en el archivo y su miembro, en el orden en que se escriben.
// Uno nuevo es una línea aquí (y, si su tipo es nuevo, su leer_valor y escribir_valor).
template <auto M> struct Campo {
    static constexpr auto miembro = M;
    std::string_view clave;
};

constexpr std::tuple campos{
    Campo<&Ajustes::vidrio>{"vidrio"},
    Campo<&Ajustes::intensidad>{"intensidad"},
    Campo<&Ajustes::ventana>{"ventana"},
    Campo<&Ajustes::zoom>{"zoom"},
};

} // namespace

std::optional<fs::path> ruta_ajustes(const std::optional<fs::path>& carpeta_configuracion) {
    if (!carpeta_configuracion)
        return std::nullopt;
    return *carpeta_configuracion / "ajustes.json";
}

Resultado<Ajustes> leer_ajustes(std::string_view texto) {
    Ajustes a;
    auto r = leer_objeto_json(texto, [&](const std::string& clave, const json& v) {
        Resultado<void> hecho; // una clave que no es de ningún ajuste se ignora
        auto leer = [&](auto campo) {
            if (clave != campo.clave)
                return;
            hecho = leer_valor(v, a.*campo.miembro);
            if (!hecho)
                hecho = fallo("«" + clave + "» " + hecho.error() + ", no " + describir_json(v));
        };
        std::apply([&](auto... c) { (leer(c), ...); }, campos);
        return hecho;
    });
    if (!r)
        return fallo(r.error());
    return a;
}

std::string escribir_ajustes(const Ajustes& a) {
    std::string s = "{";
    std::string_view separador = "\n";
    auto escribir = [&](auto campo) {
        s += separador;
        s += "  \"";
        s += campo.clave;
        s += "\": " + escribir_valor(a.*campo.miembro);
        separador = ",\n";
    };
    std::apply([&](auto... c) { (escribir(c), ...); }, campos);
    return s + "\n}";
}

Ajustes cargar_ajustes(const std::optional<fs::path>& ruta) {
    if (!ruta)
        return {};
    auto texto = leer_archivo(*ruta, tamano_maximo_ajustes);
    if (!texto) {
        registro::aviso(registro::lib,
                        "ajustes dañados, se usan los de por defecto: " + texto.error());
        return {};
    }
    if (!*texto || !es_utf8_valido(**texto))
        return {};
    auto a = leer_ajustes(**texto);
    if (!a) {
        registro::aviso(registro::lib, "ajustes dañados, se usan los de por defecto: " + a.error());
        return {};
    }
    return *a;
}

Resultado<void> guardar_ajustes(const std::optional<fs::path>& ruta, const Ajustes& ajustes) {
    if (!ruta)
        return fallo("sin_carpeta_de_ajustes");
    // Guardar vuelca a disco en el hilo principal: si el archivo ya dice exactamente esto, no
    // se escribe. Se compara con el archivo y no con la memoria, porque tras un guardado
    // fallido la memoria ya tiene el valor nuevo y el archivo no.
    auto texto = escribir_ajustes(ajustes);
    if (auto previo = leer_archivo(*ruta, tamano_maximo_ajustes); previo && *previo == texto)
        return {};
    return escribir_archivo_atomico(*ruta, texto);
}

Protegido<Ajustes>::Guardia bloquear_ajustes(EstadoAjustes& estado) {
    auto g = estado.ajustes.bloquear();
    if (g.roto())
        registro::fatal("ajustes envenenados");
    return g;
}

} // namespace tinda::ajustes
