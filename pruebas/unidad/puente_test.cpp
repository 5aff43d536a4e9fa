#include <algorithm>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "escena.hpp"
#include "nucleo/puente/puente.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

struct Escena : prueba::Escena {
    Escena() {
        para_la_pagina();
        crear_ventana("secundaria");
    }
};

TEST(Puente, QuienLlegaAlArmazon) {
    struct Caso {
        const char* metodo;
        std::optional<std::string> origen;
        const char* ventana;
        const char* ruta;
        int estado;
        bool lee;           // lleva Access-Control-Allow-Origin
        const char* diario; // lo que se hizo en la ventana, o ""
    };
    const Caso casos[] = {
        {"POST", "tinda-app://localhost", "principal", "/__armazon/arrastrar", 200, true,
         "empezar_arrastre principal"},
        {"POST", "http://localhost:5173", "principal", "/__armazon/alternar_maximizar", 200, true,
         "alternar_maximizado principal"},
        {"POST", "http://localhost:5173", "secundaria", "/__armazon/arrastrar", 200, true,
         "empezar_arrastre secundaria"},
        // La página local solo arrastra en "principal" con su capacidad; "tinda-remota" también
        // cubre el contenido local y concede maximizar.
        {"POST", "tinda-app://localhost", "principal", "/__armazon/alternar_maximizar", 200, true,
         "alternar_maximizado principal"},
        // Negativas antes de hacer nada, sin cabecera para leer la respuesta.
        {"GET", "http://localhost:5173", "principal", "/__armazon/arrastrar", 403, false, ""},
        {"POST", std::nullopt, "principal", "/__armazon/arrastrar", 403, false, ""},
        {"POST", "null", "principal", "/__armazon/arrastrar", 403, false, ""},
        {"POST", "http://127.0.0.1:5173", "principal", "/__armazon/arrastrar", 403, false, ""},
        {"POST", "https://evil.example", "principal", "/__armazon/arrastrar", 403, false, ""},
        {"POST", "http://localhost:5173", "", "/__armazon/arrastrar", 403, false, ""},
        {"POST", "http://localhost:5173", "otra", "/__armazon/arrastrar", 403, false, ""},
        {"POST", "tinda-app://localhost.evil", "principal", "/__armazon/arrastrar", 403, false, ""},
        // La forma http del nombre local es un servidor cualquiera, no la página de arranque.
        {"POST", "http://tinda-app.localhost:8080", "principal", "/__armazon/arrastrar", 403, false,
         ""},
        // Admitido pero sin esa orden o ese comando: error legible.
        {"POST", "http://localhost:5173", "principal", "/__armazon/cerrar", 404, true, ""},
        {"POST", "http://localhost:5173", "principal", "/tinda_inventado", 404, true, ""},
        {"POST", "http://localhost:5173", "principal", "/TINDA_VERSION", 404, true, ""},
    };
    for (const auto& c : casos) {
        Escena e;
        puente::Peticion p{c.metodo, c.origen, c.ruta, c.ventana, "{}"};
        puente::Respuesta r;
        int llamadas = 0;
        puente::atender(e.app, p, [&](puente::Respuesta x) {
            r = std::move(x);
            ++llamadas;
        });
        EXPECT_EQ(llamadas, 1);
        // Lo mismo se decide antes de leer el cuerpo, salvo lo que hace la orden.
        auto previo = puente::rechazo_previo(e.app, p);
        EXPECT_EQ(previo ? previo->estado : 200, c.estado) << c.origen.value_or("-") << c.ruta;
        EXPECT_EQ(r.estado, c.estado)
            << c.metodo << " " << c.origen.value_or("-") << " " << c.ventana << " " << c.ruta;
        EXPECT_EQ(r.permitir_origen.has_value(), c.lee);
        if (c.lee) {
            EXPECT_EQ(*r.permitir_origen, *c.origen);
        }
        auto hecho = e.entorno.filtrar({"empezar_arrastre", "alternar_maximizado"});
        EXPECT_EQ(hecho, std::string(c.diario).empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.diario})
            << c.ruta;
    }
}

// A pantalla completa la barra de la página no mueve ni maximiza la ventana; al salir, sí.
TEST(Puente, ArmazonAPantallaCompleta) {
    Escena e;
    auto* v = e.principal();
    ASSERT_NE(v, nullptr);
    auto pedir = [&](const char* ruta) {
        puente::Respuesta r;
        puente::atender(e.app, {"POST", "http://localhost:5173", ruta, "principal", "{}"},
                        [&](puente::Respuesta x) { r = std::move(x); });
        return r;
    };
    v->es_pantalla_completa = true;
    for (const char* ruta : {"/__armazon/arrastrar", "/__armazon/alternar_maximizar"}) {
        auto r = pedir(ruta);
        EXPECT_EQ(r.estado, 409) << ruta;
        EXPECT_EQ(r.cuerpo, "\"la ventana está a pantalla completa\"");
    }
    EXPECT_TRUE(e.entorno.filtrar({"empezar_arrastre", "alternar_maximizado"}).empty());
    v->es_pantalla_completa = false;
    EXPECT_EQ(pedir("/__armazon/arrastrar").estado, 200);
    EXPECT_EQ(e.entorno.filtrar({"empezar_arrastre"}),
              std::vector<std::string>{"empezar_arrastre principal"});
}

// El cuerpo tiene un máximo: por encima, 413 con un texto que la página lee (rechaza la
// promesa), y el comando no corre. Un comando prohibido se niega sin mirar el cuerpo.
TEST(Puente, MaximoDelCuerpo) {
    const std::string relleno = R"({"relleno":")";
    auto cuerpo_de = [&](std::size_t total) {
        return relleno + std::string(total - relleno.size() - 2, 'x') + "\"}";
    };
    struct Caso {
        const char* origen;
        const char* ruta;
        std::size_t tamano;
        int estado;
    };
    const Caso casos[] = {
        {"http://localhost:5173", "/tinda_version", puente::max_cuerpo, 200},
        {"http://localhost:5173", "/tinda_version", puente::max_cuerpo + 1, 413},
        {"http://localhost:5173", "/__armazon/arrastrar", puente::max_cuerpo + 1, 413},
        {"http://localhost:5173", "/tinda_inventado", puente::max_cuerpo + 1, 404},
        {"http://127.0.0.1:5173", "/tinda_version", puente::max_cuerpo + 1, 403},
    };
    for (const auto& c : casos) {
        Escena e;
        puente::Peticion p{"POST", c.origen, c.ruta, "principal", cuerpo_de(c.tamano)};
        ASSERT_EQ(p.argumentos->size(), c.tamano);
        std::optional<puente::Respuesta> r;
        puente::atender(e.app, p, [&](puente::Respuesta x) { r = std::move(x); });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->estado, c.estado) << c.origen << c.ruta << " " << c.tamano;
        if (c.estado == 413) {
            EXPECT_EQ(r->permitir_origen, std::optional<std::string>(c.origen));
            EXPECT_EQ(nlohmann::json::parse(r->cuerpo),
                      "cuerpo demasiado grande: el límite es 1048576 bytes");
            EXPECT_TRUE(e.entorno.filtrar({"empezar_arrastre"}).empty());
        }
    }
}

// Los argumentos llegan en una cabecera; sin ella un comando no corre (el cuerpo no se lee), y
// lo que no se admite se rechaza con un texto legible. Anidar mucho no tumba el programa: se
// mira la anidación antes de construir nada y nada se copia a otro tipo JSON.
TEST(Puente, ArgumentosHostiles) {
    const std::string hondo = std::string(500000, '[') + std::string(500000, ']');
    std::string objetos;
    for (int i = 0; i < 50000; ++i)
        objetos += R"({"a":)";
    objetos += "1" + std::string(50000, '}');
    const std::string anidado_64 = std::string(63, '[') + std::string(63, ']');
    const std::string exceso = "argumentos no válidos: está anidado en exceso (más de 64 niveles)";
    const std::string faltan =
        "faltan los argumentos: van en la cabecera X-Tinda-Argumentos (el cuerpo no se lee)";
    struct Caso {
        const char* ruta;
        std::optional<std::string> argumentos;
        int estado;
        std::string valor; // el JSON de la respuesta
    };
    const std::string version = R"({"version":"0.4.2","plataforma":"linux"})";
    const Caso casos[] = {
        {"/tinda_version", hondo, 400, nlohmann::json(exceso).dump()},
        {"/tinda_version", objetos, 400, nlohmann::json(exceso).dump()},
        {"/tinda_no_leidos", R"({"total":)" + hondo + "}", 400, nlohmann::json(exceso).dump()},
        {"/tinda_version", R"({"a":)" + anidado_64 + "}", 200, version},
        // Lo que no es JSON, aunque empiece hondo, cuenta como sin argumentos.
        {"/tinda_version", std::string(50000, '['), 200, version},
        {"/tinda_no_leidos", "{\"total\":\"" + std::string(10, '\xff') + "\"}", 400,
         nlohmann::json("argumento `total` no válido para el comando `tinda_no_leidos`: falta")
             .dump()},
        {"/tinda_version", std::nullopt, 400, nlohmann::json(faltan).dump()},
        {"/tinda_version", "{}", 200, version},
        // Las órdenes del armazón no llevan argumentos.
        {"/__armazon/arrastrar", std::nullopt, 200, "null"},
        {"/__armazon/arrastrar", hondo, 200, "null"},
    };
    for (const auto& c : casos) {
        Escena e;
        puente::Peticion p{"POST", "http://localhost:5173", c.ruta, "principal", c.argumentos};
        std::optional<puente::Respuesta> r;
        puente::atender(e.app, p, [&](puente::Respuesta x) { r = std::move(x); });
        ASSERT_TRUE(r) << c.ruta;
        const auto que = std::string(c.ruta) + " " + c.argumentos.value_or("-").substr(0, 40);
        EXPECT_EQ(r->estado, c.estado) << que;
        EXPECT_EQ(r->cuerpo, c.valor) << que;
        EXPECT_EQ(r->permitir_origen, std::optional<std::string>("http://localhost:5173")) << que;
    }
}

// Las llamadas que contestan más tarde retienen su petición en el motor: pasadas
// max_llamadas_en_curso, las siguientes contestan 429 en el acto, con texto legible, hasta que
// alguna termina. Las que contestan en el acto no cuentan.
TEST(Puente, LlamadasEnCursoAcotadas) {
    Escena e;
    puente::Peticion permiso{"POST", "http://localhost:5173", "/tinda_permiso_notificaciones",
                             "principal", R"({"pedir": false})"};
    puente::Peticion version{"POST", "http://localhost:5173", "/tinda_version", "principal", "{}"};
    std::vector<int> estados;
    auto anotar = [&](puente::Respuesta r) { estados.push_back(r.estado); };
    for (std::size_t i = 0; i < puente::max_llamadas_en_curso; ++i)
        puente::atender(e.app, permiso, anotar);
    EXPECT_TRUE(estados.empty());
    std::optional<puente::Respuesta> negada;
    puente::atender(e.app, permiso, [&](puente::Respuesta r) { negada = std::move(r); });
    ASSERT_TRUE(negada);
    EXPECT_EQ(negada->estado, 429);
    EXPECT_EQ(nlohmann::json::parse(negada->cuerpo),
              "demasiadas llamadas en curso: el límite es " +
                  std::to_string(puente::max_llamadas_en_curso));
    EXPECT_EQ(negada->permitir_origen, std::optional<std::string>("http://localhost:5173"));
    puente::atender(e.app, version, anotar);
    EXPECT_EQ(estados, std::vector<int>{200});

    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(estados.size(), puente::max_llamadas_en_curso + 1);
    EXPECT_EQ(std::count(estados.begin(), estados.end(), 429), 0);
    estados.clear();
    puente::atender(e.app, permiso, anotar);
    e.app.ejecutor_.ejecutar_pendientes();
    ASSERT_EQ(estados.size(), 1u);
    EXPECT_NE(estados[0], 429);
}

// Las reglas de contenido de las vistas: bloquean toda petición al puente salvo la de un
// documento cuya URL empieza por un origen que alguna capacidad cubre (el origen web, el
// contenido local), sin dejar pasar otros que empiezan igual.
TEST(Puente, ReglasDeLosMarcos) {
    Escena e;
    auto reglas = nlohmann::json::parse(puente::reglas_marcos(e.app));
    ASSERT_EQ(reglas.size(), 2u) << reglas;
    EXPECT_EQ(reglas[0], nlohmann::json::parse(R"({"trigger":{"url-filter":"^tinda-app://ipc/"},
        "action":{"type":"block"}})"));
    EXPECT_EQ(reglas[1]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(reglas[1]["trigger"]["url-filter"], "^tinda-app://ipc/");
    const auto& marcos = reglas[1]["trigger"]["if-frame-url"];
    auto admitido = [&](const std::string& url) {
        for (const auto& m : marcos)
            if (std::regex_search(url, std::regex(m.get<std::string>())))
                return true;
        return false;
    };
    for (const char* url : {"http://localhost:5173/", "http://localhost:5173/c/ana?x=1",
                            "tinda-app://localhost/index.html"})
        EXPECT_TRUE(admitido(url)) << url;
    for (const char* url :
         {"http://localhost:51730/", "http://localhost:5173@evil.example/",
          "http://localhostx5173/", "http://127.0.0.1:5173/", "https://localhost:5173/",
          "tinda-app://localhost.evil/", "tinda-app://ipc/", "about:srcdoc", "about:blank"})
        EXPECT_FALSE(admitido(url)) << url;
}

// Lo que se entrega a la página va como argumentos de texto de una función que no cambia.
TEST(Puente, ArgumentosDeEvento) {
    // Lo que ya es UTF-8 sin NUL pasa byte a byte; lo demás, con U+FFFD en su lugar.
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> casos[] = {
        {R"({"visible":true,"r":"a\"b\\c</script>"})",
         R"({"visible":true,"r":"a\"b\\c</script>"})"},
        {"\"'\\\u2028\u2029</script>\u5831\U0001F600\x7f\n",
         "\"'\\\u2028\u2029</script>\u5831\U0001F600\x7f\n"},
        {"", ""},
        {"a\xff", "a" + fffd},
        {"\xe2\x80\"", fffd + "\""},
        {"\xed\xa0\x80", fffd + fffd + fffd},
        {std::string("a\0b", 3), "a" + fffd + "b"},
        {std::string("\xc3\0", 2), fffd + fffd},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(plataforma::argumento_entregable(entrada), esperado) << entrada;

    // La carga que escribe emitir ya es ASCII: lo que venga de la página no cambia al pasar.
    const std::string hostil = "\"</script>\u2028\xe2\x80\xa8\xe2\x80\xa9'\\\xff";
    prueba::Escena e;
    ASSERT_TRUE(e.app.emitir("tinda:navegar", {{"ruta", hostil}}));
    const auto& texto = e.app.emitidos.back().texto;
    for (unsigned char c : texto)
        EXPECT_LT(c, 0x80);
    EXPECT_EQ(plataforma::argumento_entregable(texto), texto);
    EXPECT_EQ(nlohmann::json::parse(texto)["ruta"].get<std::string>(),
              "\"</script>\u2028\u2028\u2029'\\" + fffd);

    // La función llama a lo que la API de la página ofrece, con los dos argumentos.
    const std::string api = puente::guion_api_pagina();
    EXPECT_NE(api.find("__despacharTexto: despacharTexto"), std::string::npos);
    for (auto nombre : {plataforma::argumento_evento, plataforma::argumento_carga})
        EXPECT_NE(plataforma::cuerpo_entrega_evento.find(nombre), std::string::npos);
    EXPECT_NE(api.find("tinda-app://ipc/"), std::string::npos);
    EXPECT_NE(api.find(plataforma::cabecera_argumentos), std::string::npos);
}

} // namespace
} // namespace tinda
