#include "nucleo/comun/json.hpp"

#include <charconv>
#include <iterator>
#include <set>
#include <vector>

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

bool espacio_json(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool digito(char c) {
    return c >= '0' && c <= '9';
}

// " (línea L, columna C)": columna del carácter señalado, desde 1; al final del texto, la
// del último carácter de la línea.
std::string donde(std::string_view t, std::size_t desplazamiento) {
    std::size_t linea = 1, columna = 0;
    for (std::size_t k = 0; k < desplazamiento && k < t.size(); ++k) {
        if (t[k] == '\n') {
            ++linea;
            columna = 0;
        } else {
            ++columna;
        }
    }
    if (desplazamiento < t.size())
        ++columna;
    return " (línea " + std::to_string(linea) + ", columna " + std::to_string(columna) + ")";
}

// Iterador de entrada que deja a la vista hasta dónde ha leído el analizador: nlohmann no
// da posiciones en los eventos.
class IteradorContado {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    IteradorContado(const char* p, const char** leido) : p_(p), leido_(leido) {}
    reference operator*() const { return *p_; }
    IteradorContado& operator++() {
        *leido_ = ++p_;
        return *this;
    }
    IteradorContado operator++(int) {
        auto copia = *this;
        ++*this;
        return copia;
    }
    bool operator==(const IteradorContado& o) const { return p_ == o.p_; }
    bool operator!=(const IteradorContado& o) const { return p_ != o.p_; }

private:
    const char* p_;
    const char** leido_;
};

// Eventos SAX de nlohmann. Cada token empieza tras los espacios y el separador que siguen al
// anterior, cuyo final es exacto: lo leído, salvo tras un número, que el analizador lee con
// un carácter de más; ese final se mide con la gramática de los números.
class LectorObjeto {
public:
    using json = nlohmann::json;

    LectorObjeto(std::string_view t, const MiembroJson& miembro, std::size_t maxima)
        : t_(t), miembro_(miembro), maxima_(maxima), leido_(t.data()) {}

    const char** leido() { return &leido_; }
    const std::string& error() const { return error_; }

    bool null() { return escalar(nullptr, false); }
    bool boolean(bool v) { return escalar(v, false); }
    bool number_integer(json::number_integer_t v) { return escalar(v, true); }
    bool number_unsigned(json::number_unsigned_t v) { return escalar(v, true); }
    bool number_float(json::number_float_t v, const json::string_t& texto) {
        // nlohmann da 0 a lo que no cabe por pequeño; se trata como lo que no cabe por grande.
        double d = 0;
        auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), d);
        (void)p;
        if (ec == std::errc::result_out_of_range) {
            empezar(true);
            return fallar("número fuera de rango", inicio_);
        }
        return escalar(v, true);
    }
    bool string(json::string_t& v) { return escalar(std::move(v), false); }
    bool binary(json::binary_t&) { return true; } // no hay binarios en un texto JSON

    bool start_object(std::size_t) { return abrir(json::object()); }
    bool start_array(std::size_t) { return abrir(json::array()); }
    bool end_object() { return cerrar(); }
    bool end_array() { return cerrar(); }

    bool key(json::string_t& k) {
        empezar(false);
        if (nivel_ > 1) {
            clave_anidada_ = std::move(k);
            return true;
        }
        if (!vistas_.insert(k).second)
            return fallar("la clave «" + k + "» está repetida", inicio_);
        clave_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t posicion, const std::string&,
                     const nlohmann::detail::exception& e) {
        if (!error_.empty())
            return false;
        std::size_t d = posicion > 0 ? posicion - 1 : 0;
        if (e.id == 406) // número que no cabe: se señala su principio
            return fallar("número fuera de rango", saltar_separadores(fin_anterior_));
        if (terminado_)
            return fallar("texto de más tras el objeto", saltar_separadores(fin_anterior_));
        if (d >= t_.size()) {
            if (saltar_separadores(0) >= t_.size()) {
                error_ = "está vacío";
                return false;
            }
            return fallar("el texto acaba antes de tiempo", t_.size());
        }
        return fallar("no es JSON válido", d);
    }

private:
    std::string_view t_;
    const MiembroJson& miembro_;
    std::size_t maxima_;
    const char* leido_;
    std::string error_;

    std::size_t fin_anterior_ = 0;
    std::size_t inicio_ = 0;
    std::size_t nivel_ = 0;
    bool terminado_ = false;

    std::set<std::string> vistas_;
    std::string clave_;         // la del miembro en curso
    std::string clave_anidada_; // la del valor que viene, dentro de un objeto anidado
    std::size_t inicio_miembro_ = 0;
    json valor_;
    std::vector<json*> abiertos_; // los contenedores del miembro en curso aún sin cerrar

    std::size_t saltar_separadores(std::size_t i) const {
        while (i < t_.size() && (espacio_json(t_[i]) || t_[i] == ':' || t_[i] == ','))
            ++i;
        return i;
    }

    std::size_t fin_numero(std::size_t i) const {
        auto digitos = [&] {
            while (i < t_.size() && digito(t_[i]))
                ++i;
        };
        if (i < t_.size() && t_[i] == '-')
            ++i;
        digitos();
        if (i < t_.size() && t_[i] == '.') {
            ++i;
            digitos();
        }
        if (i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
            ++i;
            if (i < t_.size() && (t_[i] == '+' || t_[i] == '-'))
                ++i;
            digitos();
        }
        return i;
    }

    void empezar(bool numero) {
        inicio_ = saltar_separadores(fin_anterior_);
        fin_anterior_ = numero ? fin_numero(inicio_) : static_cast<std::size_t>(leido_ - t_.data());
    }

    bool fallar(const std::string& motivo, std::size_t desplazamiento) {
        error_ = motivo + donde(t_, desplazamiento);
        return false;
    }

    // Pone un valor en el miembro en curso; en el primer nivel, lo empieza.
    json* poner(json v) {
        if (abiertos_.empty()) {
            inicio_miembro_ = inicio_;
            valor_ = std::move(v);
            return &valor_;
        }
        json& padre = *abiertos_.back();
        if (padre.is_array()) {
            padre.push_back(std::move(v));
            return &padre.back();
        }
        json& hueco = padre[clave_anidada_];
        hueco = std::move(v);
        return &hueco;
    }

    bool entregar() {
        auto r = miembro_(clave_, valor_);
        if (!r)
            return fallar(r.error(), inicio_miembro_);
        return true;
    }

    bool escalar(json v, bool numero) {
        empezar(numero);
        if (nivel_ == 0)
            return fallar("se esperaba un objeto, no " + describir_json(v), inicio_);
        poner(std::move(v));
        return nivel_ > 1 || entregar();
    }

    bool abrir(json contenedor) {
        empezar(false);
        if (nivel_ == 0) {
            if (!contenedor.is_object())
                return fallar("se esperaba un objeto, no " + describir_json(contenedor), inicio_);
            ++nivel_;
            return true;
        }
        if (nivel_ >= maxima_)
            return fallar("está anidado en más de " + std::to_string(maxima_) + " niveles",
                          inicio_);
        abiertos_.push_back(poner(std::move(contenedor)));
        ++nivel_;
        return true;
    }

    bool cerrar() {
        empezar(false);
        --nivel_;
        if (nivel_ == 0) {
            terminado_ = true;
            return true;
        }
        abiertos_.pop_back();
        return nivel_ > 1 || entregar();
    }
};

} // namespace

std::string describir_json(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "un booleano";
    case nlohmann::json::value_t::string:
        return "una cadena";
    case nlohmann::json::value_t::array:
        return "una lista";
    case nlohmann::json::value_t::object:
        return "un objeto";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "el número " + v.dump();
    default:
        return "un valor";
    }
}

Resultado<void> leer_objeto_json(std::string_view texto, const MiembroJson& miembro,
                                 std::size_t profundidad_maxima) {
    // nlohmann se salta una marca de orden de bytes al principio y toma un byte nulo por el
    // final del texto (lo de detrás no se leería); aquí ninguno de los dos se admite.
    if (texto.substr(0, 3) == "\xEF\xBB\xBF")
        return fallo("no es JSON válido" + donde(texto, 0));
    if (auto nulo = texto.find('\0'); nulo != std::string_view::npos)
        return fallo("no es JSON válido" + donde(texto, nulo));
    LectorObjeto lector(texto, miembro, profundidad_maxima);
    IteradorContado primero(texto.data(), lector.leido());
    IteradorContado ultimo(texto.data() + texto.size(), lector.leido());
    if (!nlohmann::json::sax_parse(primero, ultimo, &lector, nlohmann::json::input_format_t::json,
                                   true, false))
        return fallo(lector.error().empty() ? "no es JSON válido" : lector.error());
    return {};
}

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
