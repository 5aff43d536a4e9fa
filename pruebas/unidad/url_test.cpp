#include "nucleo/comun/url.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using tinda::Url;

std::string ruta_datos(const char* variable, const char* archivo) {
    if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') {
        return v;
    }
    return std::string(TINDA_DATOS_URL) + "/" + archivo;
}

json leer_json(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream texto;
    texto << f.rdbuf();
    return json::parse(texto.str(), nullptr, false);
}

// Campo de texto de un caso; nulo si falta o no es texto.
std::optional<std::string> campo(const json& caso, const char* nombre) {
    const auto it = caso.find(nombre);
    if (it == caso.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Casos que fallan por diferencias de libidn2: "archivo<TAB>entrada en JSON<TAB>motivo".
using Clave = std::pair<std::string, std::string>;

std::set<Clave> leer_expectativas() {
    std::set<Clave> casos;
    std::ifstream f(std::string(TINDA_DATOS_PRUEBAS) + "/url_expectativas.txt");
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.empty() || linea[0] == '#') {
            continue;
        }
        const auto t1 = linea.find('\t');
        const auto t2 = linea.find('\t', t1 == std::string::npos ? t1 : t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) {
            ADD_FAILURE() << "línea de expectativas mal formada: " << linea;
            continue;
        }
        const json entrada = json::parse(linea.substr(t1 + 1, t2 - t1 - 1), nullptr, false);
        if (!entrada.is_string()) {
            ADD_FAILURE() << "entrada de expectativas no es una cadena JSON: " << linea;
            continue;
        }
        casos.emplace(linea.substr(0, t1), entrada.get<std::string>());
    }
    return casos;
}

// Lleva la cuenta de un archivo de casos y separa lo esperado de lo que no.
class Balance {
public:
    Balance(std::string archivo, std::set<Clave> expectativas)
        : archivo_(std::move(archivo)), expectativas_(std::move(expectativas)) {}

    void anotar(const std::string& entrada, const std::string& diferencia) {
        ++total_;
        const bool listado = expectativas_.count({archivo_, entrada}) > 0;
        if (diferencia.empty()) {
            ++correctos_;
            if (listado) {
                ADD_FAILURE() << archivo_ << ": " << json(entrada).dump()
                              << " pasa pero figura en url_expectativas.txt";
            }
        } else if (!listado) {
            ADD_FAILURE() << archivo_ << ": " << json(entrada).dump() << ": " << diferencia;
        }
    }

    ~Balance() {
        std::cout << "[url] " << archivo_ << ": " << correctos_ << "/" << total_ << " correctos\n";
    }

    int total() const { return total_; }

private:
    std::string archivo_;
    std::set<Clave> expectativas_;
    int total_ = 0;
    int correctos_ = 0;
};

void comparar(std::string& diferencia, const char* nombre, const std::string& obtenido,
              const json& caso) {
    const auto esperado = campo(caso, nombre);
    if (esperado && obtenido != *esperado) {
        diferencia += std::string(nombre) + "=" + json(obtenido).dump() + " (esperado " +
                      json(*esperado).dump() + ") ";
    }
}

std::string diferencias(const Url& u, const json& caso) {
    std::string d;
    comparar(d, "href", u.href(), caso);
    comparar(d, "protocol", u.protocol(), caso);
    comparar(d, "username", u.username(), caso);
    comparar(d, "password", u.password(), caso);
    comparar(d, "host", u.host(), caso);
    comparar(d, "hostname", u.hostname(), caso);
    comparar(d, "port", u.port(), caso);
    comparar(d, "pathname", u.pathname(), caso);
    comparar(d, "search", u.search(), caso);
    comparar(d, "hash", u.hash(), caso);
    comparar(d, "origin", u.origen().serializar(), caso);
    return d;
}

TEST(UrlWpt, Urltestdata) {
    const json casos = leer_json(ruta_datos("TINDA_URLTESTDATA", "urltestdata.json"));
    ASSERT_TRUE(casos.is_array()) << "no se pudo leer urltestdata.json";
    Balance balance("urltestdata.json", leer_expectativas());
    for (const auto& caso : casos) {
        if (!caso.is_object()) {
            continue;
        }
        const auto entrada = campo(caso, "input").value_or("");
        std::optional<Url> base;
        if (const auto texto_base = campo(caso, "base")) {
            auto b = Url::analizar(*texto_base);
            if (!b) {
                balance.anotar(entrada, "la base no se analiza: " + b.error());
                continue;
            }
            base = std::move(*b);
        }
        const auto url = Url::analizar(entrada, base ? &*base : nullptr);
        std::string diferencia;
        if (caso.value("failure", false)) {
            if (url) {
                diferencia = "debía fallar y dio " + url->href();
            }
        } else if (!url) {
            diferencia = "falló: " + url.error();
        } else {
            diferencia = diferencias(*url, caso);
        }
        balance.anotar(entrada, diferencia);
    }
    EXPECT_GT(balance.total(), 0);
}

TEST(UrlWpt, Toascii) {
    const json casos = leer_json(ruta_datos("TINDA_TOASCII", "toascii.json"));
    ASSERT_TRUE(casos.is_array()) << "no se pudo leer toascii.json";
    Balance balance("toascii.json", leer_expectativas());
    for (const auto& caso : casos) {
        if (!caso.is_object()) {
            continue;
        }
        const auto entrada = campo(caso, "input").value_or("");
        const auto esperado = campo(caso, "output");
        const auto url = Url::analizar("https://" + entrada + "/x");
        const auto ascii = tinda::dominio_a_ascii(entrada);
        std::string diferencia;
        if (!esperado) {
            if (url) {
                diferencia += "la URL debía fallar y dio " + url->href() + " ";
            }
            if (ascii) {
                diferencia += "dominio_a_ascii debía fallar y dio " + *ascii;
            }
        } else {
            if (!url) {
                diferencia += "la URL falló: " + url.error() + " ";
            } else if (url->host() != *esperado || url->hostname() != *esperado ||
                       url->pathname() != "/x" || url->href() != "https://" + *esperado + "/x") {
                diferencia += "la URL dio " + url->href() + " ";
            }
            if (ascii != esperado) {
                diferencia += "dominio_a_ascii dio " + ascii.value_or("(nada)");
            }
        }
        balance.anotar(entrada, diferencia);
    }
    EXPECT_GT(balance.total(), 0);
}

// El serializador y el analizador son idempotentes: href analizado da el mismo href.
TEST(UrlWpt, HrefSeReanalizaIgual) {
    const json casos = leer_json(ruta_datos("TINDA_URLTESTDATA", "urltestdata.json"));
    ASSERT_TRUE(casos.is_array());
    for (const auto& caso : casos) {
        if (!caso.is_object() || caso.value("failure", false)) {
            continue;
        }
        std::optional<Url> base;
        if (const auto texto_base = campo(caso, "base")) {
            if (auto b = Url::analizar(*texto_base)) {
                base = std::move(*b);
            }
        }
        const auto url = Url::analizar(campo(caso, "input").value_or(""), base ? &*base : nullptr);
        if (!url) {
            continue;
        }
        const auto otra = Url::analizar(url->href());
        ASSERT_TRUE(otra) << url->href();
        EXPECT_EQ(otra->href(), url->href());
    }
}

TEST(Url, BytesUtf8NoValidosSeVuelvenReemplazo) {
    const auto u = Url::analizar("http://example.com/a\xff\xc3?q=\xe2\x82#\xed\xa0\x80");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pathname(), "/a%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(u->search(), "?q=%EF%BF%BD");
    EXPECT_EQ(u->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    // En el host, U+FFFD no es válido: ni en bruto ni decodificado por ciento.
    EXPECT_FALSE(Url::analizar("http://ex\xffmple.com/"));
    EXPECT_FALSE(Url::analizar("http://ex%FFmple.com/"));
}

TEST(Url, MensajesDeError) {
    const struct {
        const char* entrada;
        const char* error;
    } casos[] = {
        {"sin-esquema", "URL relativa sin base"},
        {"http://example.com:65536/", "puerto no válido"},
        {"http://example.com:8a/", "puerto no válido"},
        {"http://[::1/", "dirección IPv6 no válida"},
        {"http://[1:2:3]/", "dirección IPv6 no válida"},
        {"http://1.2.3.256/", "dirección IPv4 no válida"},
        {"http://0x100000000/", "dirección IPv4 no válida"},
        {"http://a%3Cb/", "código de punto de dominio prohibido"},
        {"http://user@/", "host vacío"},
        {"foo://a b/", "host no válido"},
    };
    for (const auto& caso : casos) {
        const auto u = Url::analizar(caso.entrada);
        ASSERT_FALSE(u) << caso.entrada;
        EXPECT_EQ(u.error(), caso.error) << caso.entrada;
    }
}

TEST(Url, PartesDelRegistro) {
    const auto u = Url::analizar("HTTP://u:p@Example.COM:80/a/../b?c#d");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->esquema(), "http");
    EXPECT_TRUE(u->esquema_especial());
    EXPECT_TRUE(u->tiene_host());
    EXPECT_FALSE(u->puerto().has_value()); // el de por defecto no se guarda
    EXPECT_FALSE(u->ruta_opaca());
    EXPECT_EQ(u->consulta(), "c");
    EXPECT_EQ(u->fragmento(), "d");
    EXPECT_EQ(u->href(), "http://u:p@example.com/b?c#d");

    const auto opaca = Url::analizar("mailto:a@b.c");
    ASSERT_TRUE(opaca);
    EXPECT_TRUE(opaca->ruta_opaca());
    EXPECT_FALSE(opaca->tiene_host());
    EXPECT_FALSE(opaca->consulta().has_value());
}

TEST(UrlDominio, Estricto) {
    const struct {
        std::string entrada;
        std::optional<std::string> esperado;
    } casos[] = {
        {"EXAMPLE.com", "example.com"},   {"faß.de", "xn--fa-hia.de"},
        {"example.com.", "example.com."}, {"a_b.com", std::nullopt}, // reglas STD3
        {"a..b", std::nullopt},                                      // etiqueta vacía
        {"xn--a.com", std::nullopt}, // Punycode que no decodifica a algo válido
        {"xn--zca.com", "xn--zca.com"},   {std::string(64, 'a'), std::nullopt},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(tinda::dominio_a_ascii(caso.entrada, true), caso.esperado) << caso.entrada;
    }
    // Sin modo estricto el dominio ASCII solo se pasa a minúsculas.
    EXPECT_EQ(tinda::dominio_a_ascii("a_B.com"), "a_b.com");
    EXPECT_EQ(tinda::dominio_a_ascii(""), std::nullopt);
}

TEST(UrlFormulario, Tabla) {
    using Pares = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::string entrada;
        Pares esperado;
    } casos[] = {
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"a+b=c%20d", {{"a b", "c d"}}},
        {"=x", {{"", "x"}}},
        {"a", {{"a", ""}}},
        {"a=", {{"a", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"&&", {}},
        {"", {}},
        {"&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"%zz=%4", {{"%zz", "%4"}}},
        {"%2B=%26", {{"+", "&"}}},
        {"n=%C3%A9", {{"n", "\xc3\xa9"}}},
        {"n=%FF%C3", {{"n", "\xef\xbf\xbd\xef\xbf\xbd"}}},
        {"\xff=\xe2\x82", {{"\xef\xbf\xbd", "\xef\xbf\xbd"}}},
        {"%EF%BB%BFa=1",
         {{"\xef\xbb\xbf"
           "a",
           "1"}}}, // sin quitar el BOM
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(tinda::analizar_formulario(caso.entrada), caso.esperado)
            << json(caso.entrada).dump();
    }
}

TEST(UrlOrigen, MismoOrigen) {
    const struct {
        const char* a;
        const char* b;
        bool mismo;
    } casos[] = {
        {"http://EXAMPLE.com/a", "http://example.com/b", true},
        {"http://example.com:80/", "http://example.com/", true},
        {"https://example.com:443/", "https://example.com/x?y", true},
        {"http://u:p@example.com/", "http://example.com/", true},
        {"blob:https://example.com/id", "https://example.com/", true},
        {"http://example.com:8080/", "http://example.com/", false},
        {"http://example.com/", "https://example.com/", false},
        {"http://example.com/", "http://www.example.com/", false},
        {"ws://example.com/", "http://example.com/", false},
        {"data:text/plain,x", "data:text/plain,x", false}, // opacos
        {"file:///a", "file:///a", false},
    };
    for (const auto& caso : casos) {
        const auto a = Url::analizar(caso.a);
        const auto b = Url::analizar(caso.b);
        ASSERT_TRUE(a && b) << caso.a << " " << caso.b;
        EXPECT_EQ(tinda::mismo_origen(*a, *b), caso.mismo) << caso.a << " " << caso.b;
        EXPECT_EQ(tinda::mismo_origen(*b, *a), caso.mismo) << caso.b << " " << caso.a;
    }
}

TEST(UrlOrigen, Serializacion) {
    const struct {
        const char* url;
        const char* origen;
    } casos[] = {
        {"https://example.com:443/x", "https://example.com"},
        {"http://example.com:8080/", "http://example.com:8080"},
        {"wss://example.com:80/", "wss://example.com:80"},
        {"ws://[::1]:80/", "ws://[::1]"},
        {"ftp://h:21/", "ftp://h"},
        {"http://M\xc3\xbcnchen.de/", "http://xn--mnchen-3ya.de"},
        {"about:blank", "null"},
        {"file:///etc/hosts", "null"},
    };
    for (const auto& caso : casos) {
        const auto u = Url::analizar(caso.url);
        ASSERT_TRUE(u) << caso.url;
        EXPECT_EQ(u->origen().serializar(), caso.origen) << caso.url;
    }
    EXPECT_EQ(tinda::puerto_por_defecto("wss"), 443);
    EXPECT_EQ(tinda::puerto_por_defecto("file"), std::nullopt);
}

} // namespace
