#include "nucleo/ajustes/ajustes.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda {

namespace fs = std::filesystem;

namespace {

// Lector JSON estricto y pequeño: solo hace falta un objeto plano, pero las claves
// desconocidas pueden llevar cualquier valor y hay que saltarlo bien.
class Lector {
public:
    explicit Lector(std::string_view t) : t_(t) {}

    Resultado<Ajustes> leer() {
        Ajustes a;
        espacios();
        if (fin())
            return error("EOF while parsing a value");
        if (t_[i_] != '{')
            return error("invalid type: " + describir_siguiente() + ", expected struct Ajustes");
        ++i_;
        std::set<std::string> vistas;
        espacios();
        if (!fin() && t_[i_] == '}') {
            ++i_;
        } else {
            while (true) {
                espacios();
                if (fin())
                    return error("EOF while parsing an object");
                if (t_[i_] != '"')
                    return error("key must be a string");
                auto clave = cadena();
                if (!clave)
                    return fallo(clave.error());
                espacios();
                if (fin())
                    return error("EOF while parsing an object");
                if (t_[i_] != ':')
                    return error("expected `:`");
                ++i_;
                espacios();
                if (!vistas.insert(*clave).second)
                    return error("duplicate field `" + *clave + "`");
                auto r = campo(*clave, a);
                if (!r)
                    return fallo(r.error());
                espacios();
                if (fin())
                    return error("EOF while parsing an object");
                if (t_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (t_[i_] == '}') {
                    ++i_;
                    break;
                }
                return error("expected `,` or `}`");
            }
        }
        espacios();
        if (!fin())
            return error("trailing characters");
        return a;
    }

private:
    enum class Tipo { Nulo, Booleano, Entero, Real, Cadena, Arreglo, Objeto };
    struct Numero {
        bool entero = false;
        long long e = 0;
        double d = 0;
        std::string texto;
    };

    std::string_view t_;
    std::size_t i_ = 0;

    bool fin() const { return i_ >= t_.size(); }

    void espacios() {
        while (!fin() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t'))
            ++i_;
    }

    Fallo error(const std::string& mensaje) const {
        std::size_t linea = 1, columna = 0;
        for (std::size_t k = 0; k < i_ && k < t_.size(); ++k) {
            if (t_[k] == '\n') {
                ++linea;
                columna = 0;
            } else {
                ++columna;
            }
        }
        if (i_ < t_.size())
            ++columna; // la columna del carácter en falta
        return fallo(mensaje + " at line " + std::to_string(linea) + " column " +
                     std::to_string(columna));
    }

    std::string describir_siguiente() const {
        switch (t_[i_]) {
        case '"': return "string";
        case '[': return "sequence";
        case 't': case 'f': return "boolean";
        case 'n': return "null";
        default: return "value";
        }
    }

    Resultado<std::string> cadena() {
        ++i_; // comilla
        std::string s;
        while (true) {
            if (fin())
                return error("EOF while parsing a string");
            char c = t_[i_];
            if (c == '"') {
                ++i_;
                return s;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                s += c;
                ++i_;
                continue;
            }
            ++i_;
            if (fin())
                return error("EOF while parsing a string");
            char e = t_[i_++];
            switch (e) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                auto cp = hex4();
                if (!cp)
                    return fallo(cp.error());
                unsigned v = *cp;
                if (v >= 0xD800 && v <= 0xDBFF) {
                    if (t_.substr(i_, 2) != "\\u")
                        return error("lone leading surrogate in hex escape");
                    i_ += 2;
                    auto bajo = hex4();
                    if (!bajo)
                        return fallo(bajo.error());
                    if (*bajo < 0xDC00 || *bajo > 0xDFFF)
                        return error("lone leading surrogate in hex escape");
                    v = 0x10000 + ((v - 0xD800) << 10) + (*bajo - 0xDC00);
                } else if (v >= 0xDC00 && v <= 0xDFFF) {
                    return error("lone trailing surrogate in hex escape");
                }
                agregar_utf8(s, v);
                break;
            }
            default:
                --i_;
                return error("invalid escape");
            }
        }
    }

    Resultado<unsigned> hex4() {
        if (i_ + 4 > t_.size())
            return error("EOF while parsing a string");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = t_[i_];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                return error("invalid escape");
            v = v * 16 + d;
            ++i_;
        }
        return v;
    }

    bool palabra(std::string_view w) {
        if (t_.substr(i_, w.size()) == w) {
            i_ += w.size();
            return true;
        }
        return false;
    }

    Resultado<Numero> numero() {
        std::size_t ini = i_;
        bool entero = true;
        if (t_[i_] == '-')
            ++i_;
        if (fin() || !std::isdigit(static_cast<unsigned char>(t_[i_])))
            return error("invalid number");
        if (t_[i_] == '0') {
            ++i_;
        } else {
            while (!fin() && std::isdigit(static_cast<unsigned char>(t_[i_])))
                ++i_;
        }
        if (!fin() && t_[i_] == '.') {
            entero = false;
            ++i_;
            if (fin() || !std::isdigit(static_cast<unsigned char>(t_[i_])))
                return error("invalid number");
            while (!fin() && std::isdigit(static_cast<unsigned char>(t_[i_])))
                ++i_;
        }
        if (!fin() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            entero = false;
            ++i_;
            if (!fin() && (t_[i_] == '+' || t_[i_] == '-'))
                ++i_;
            if (fin() || !std::isdigit(static_cast<unsigned char>(t_[i_])))
                return error("invalid number");
            while (!fin() && std::isdigit(static_cast<unsigned char>(t_[i_])))
                ++i_;
        }
        Numero n;
        n.texto = std::string(t_.substr(ini, i_ - ini));
        const char* b = n.texto.data();
        const char* e = b + n.texto.size();
        if (entero) {
            auto [p, ec] = std::from_chars(b, e, n.e);
            n.entero = ec == std::errc() && p == e;
        }
        auto [p, ec] = std::from_chars(b, e, n.d);
        if (ec == std::errc::result_out_of_range && !n.entero)
            return error("number out of range");
        if (ec != std::errc() && ec != std::errc::result_out_of_range)
            return error("invalid number");
        return n;
    }

    // Salta un valor cualquiera, y dice de qué tipo era (para los mensajes).
    Resultado<Tipo> saltar(int profundidad) {
        if (profundidad > 128)
            return error("recursion limit exceeded");
        if (fin())
            return error("EOF while parsing a value");
        char c = t_[i_];
        if (c == 'n' && palabra("null"))
            return Tipo::Nulo;
        if ((c == 't' && palabra("true")) || (c == 'f' && palabra("false")))
            return Tipo::Booleano;
        if (c == '"') {
            auto s = cadena();
            if (!s)
                return fallo(s.error());
            return Tipo::Cadena;
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            auto n = numero();
            if (!n)
                return fallo(n.error());
            return n->entero ? Tipo::Entero : Tipo::Real;
        }
        if (c == '[' || c == '{') {
            const char cierre = c == '[' ? ']' : '}';
            ++i_;
            espacios();
            if (!fin() && t_[i_] == cierre) {
                ++i_;
                return c == '[' ? Tipo::Arreglo : Tipo::Objeto;
            }
            while (true) {
                espacios();
                if (c == '{') {
                    if (fin())
                        return error("EOF while parsing an object");
                    if (t_[i_] != '"')
                        return error("key must be a string");
                    auto k = cadena();
                    if (!k)
                        return fallo(k.error());
                    espacios();
                    if (fin() || t_[i_] != ':')
                        return error(fin() ? "EOF while parsing an object" : "expected `:`");
                    ++i_;
                    espacios();
                }
                auto v = saltar(profundidad + 1);
                if (!v)
                    return fallo(v.error());
                espacios();
                if (fin())
                    return error(c == '[' ? "EOF while parsing a list"
                                          : "EOF while parsing an object");
                if (t_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (t_[i_] == cierre) {
                    ++i_;
                    return c == '[' ? Tipo::Arreglo : Tipo::Objeto;
                }
                return error(c == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
        }
        return error("expected value");
    }

    static std::string nombre(Tipo t) {
        switch (t) {
        case Tipo::Nulo: return "null";
        case Tipo::Booleano: return "boolean";
        case Tipo::Entero: return "integer";
        case Tipo::Real: return "floating point";
        case Tipo::Cadena: return "string";
        case Tipo::Arreglo: return "sequence";
        case Tipo::Objeto: return "map";
        }
        return "value";
    }

    // Lee el valor de un número en un double; un entero JSON vale como real.
    Resultado<double> real(const char* esperado) {
        if (!fin() && (t_[i_] == '-' || std::isdigit(static_cast<unsigned char>(t_[i_])))) {
            auto n = numero();
            if (!n)
                return fallo(n.error());
            return n->d;
        }
        std::size_t ini = i_;
        auto t = saltar(0);
        if (!t)
            return fallo(t.error());
        i_ = ini;
        return error("invalid type: " + nombre(*t) + ", expected " + esperado);
    }

    Resultado<void> campo(const std::string& clave, Ajustes& a) {
        std::size_t ini = i_;
        if (clave == "vidrio") {
            if (palabra("true") || palabra("false")) {
                a.vidrio = t_[ini] == 't';
                return {};
            }
            auto t = saltar(0);
            if (!t)
                return fallo(t.error());
            i_ = ini;
            return error("invalid type: " + nombre(*t) + ", expected a boolean");
        }
        if (clave == "intensidad") {
            if (!fin() && (t_[i_] == '-' || std::isdigit(static_cast<unsigned char>(t_[i_])))) {
                auto n = numero();
                if (!n)
                    return fallo(n.error());
                if (!n->entero) {
                    i_ = ini;
                    return error("invalid type: floating point `" + n->texto + "`, expected u8");
                }
                if (n->e < 0 || n->e > 255) {
                    i_ = ini;
                    return error("invalid value: integer `" + n->texto + "`, expected u8");
                }
                a.intensidad = static_cast<std::uint8_t>(n->e);
                return {};
            }
            auto t = saltar(0);
            if (!t)
                return fallo(t.error());
            i_ = ini;
            return error("invalid type: " + nombre(*t) + ", expected u8");
        }
        if (clave == "zoom") {
            auto z = real("f64");
            if (!z)
                return fallo(z.error());
            a.zoom = *z;
            return {};
        }
        if (clave == "ventana") {
            if (palabra("null")) {
                a.ventana.reset();
                return {};
            }
            if (fin() || t_[i_] != '[') {
                auto t = saltar(0);
                if (!t)
                    return fallo(t.error());
                i_ = ini;
                return error("invalid type: " + nombre(*t) + ", expected a pair of numbers");
            }
            ++i_;
            std::array<double, 2> par{};
            std::size_t n = 0;
            espacios();
            if (!fin() && t_[i_] == ']') {
                ++i_;
            } else {
                while (true) {
                    espacios();
                    auto v = real("f64");
                    if (!v)
                        return fallo(v.error());
                    if (n < 2)
                        par[n] = *v;
                    ++n;
                    espacios();
                    if (fin())
                        return error("EOF while parsing a list");
                    if (t_[i_] == ',') {
                        ++i_;
                        continue;
                    }
                    if (t_[i_] == ']') {
                        ++i_;
                        break;
                    }
                    return error("expected `,` or `]`");
                }
            }
            if (n != 2)
                return error("invalid length " + std::to_string(n) +
                             ", expected a pair of numbers");
            a.ventana = par;
            return {};
        }
        auto t = saltar(0); // clave desconocida: se ignora
        if (!t)
            return fallo(t.error());
        return {};
    }
};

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

} // namespace

std::optional<fs::path> ruta_ajustes(const std::optional<fs::path>& carpeta_configuracion) {
    if (!carpeta_configuracion)
        return std::nullopt;
    return *carpeta_configuracion / "ajustes.json";
}

Resultado<Ajustes> leer_ajustes(std::string_view texto) { return Lector(texto).leer(); }

std::string escribir_ajustes(const Ajustes& a) {
    std::string s = "{\n";
    s += "  \"vidrio\": ";
    s += a.vidrio ? "true" : "false";
    s += ",\n  \"intensidad\": " + std::to_string(a.intensidad) + ",\n  \"ventana\": ";
    if (a.ventana)
        s += "[\n    " + real_json((*a.ventana)[0]) + ",\n    " + real_json((*a.ventana)[1]) +
             "\n  ]";
    else
        s += "null";
    s += ",\n  \"zoom\": " + real_json(a.zoom) + "\n}";
    return s;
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

} // namespace tinda
