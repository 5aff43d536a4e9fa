#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acceso_gestor.hpp"
#include "captura_registro.hpp"
#include "escena_descargas.hpp"
#include "nucleo/aplicacion/ciclo.hpp"
#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/descargas/navegador.hpp"
#include "plataforma_falsa/cliente_sin_red.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::descargas {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using prueba::Guion;

// Con la ventana principal; una URL sin guion no obtiene respuesta.
struct Escena : prueba::EscenaDescargas {
    Escena() { crear_ventana(); }
    std::string agregar(const std::string& url, const std::string& nombre = "a.bin",
                        std::optional<std::uint64_t> total = std::nullopt) {
        auto r = g->agregar(app, url, nombre, "arch", total, std::nullopt);
        EXPECT_TRUE(r.has_value());
        return r.value_or("");
    }
    DescargaVista vista(const std::string& id) {
        for (auto& v : g->vistas())
            if (v.id == id)
                return v;
        ADD_FAILURE() << id;
        return {};
    }
    std::string leer(const std::string& nombre) {
        std::ifstream f(tmp.ruta() / nombre, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST(DescargasGestor, JsonSinNulosYEnOrden) {
    DescargaVista v{
        "d1",        "arch", "a.bin", std::nullopt, std::nullopt, 0, EstadoDescarga::en_cola,
        std::nullopt};
    EXPECT_EQ(a_json(v).dump(),
              R"({"id":"d1","archivo":"arch","nombre":"a.bin","recibidos":0,"estado":"en_cola"})");
    v.miniatura = "https://x/m.png";
    v.total = 10;
    v.estado = EstadoDescarga::fallida;
    v.motivo = MotivoFallo::enlace_caducado;
    EXPECT_EQ(
        a_json(v).dump(),
        R"({"id":"d1","archivo":"arch","nombre":"a.bin","miniatura":"https://x/m.png","total":10,"recibidos":0,"estado":"fallida","motivo":"enlace_caducado"})");
}

// La carga del evento se escribe a mano: tiene que ser el mismo texto que el del árbol JSON,
// también con nombres hostiles, y quedar en ASCII para el guion.
TEST(DescargasGestor, CargaEscritaIgualQueElArbol) {
    std::vector<DescargaVista> lista;
    const std::vector<std::string> nombres = {"a.bin",
                                              "com\"illas\\y\\\"",
                                              "ctl\x01\x1f\x7f\b\f\n\r\t",
                                              "ñandú €.pdf",
                                              "\u2028\u2029</script>",
                                              "😀 emoji.png",
                                              ""};
    std::uint64_t n = 0;
    for (const auto& nombre : nombres) {
        DescargaVista v;
        v.id = "d" + std::to_string(++n);
        v.archivo = "https://x/" + nombre;
        v.nombre = nombre;
        if (n % 2 == 0) {
            v.miniatura = "data:image/png;base64,AAA=";
            v.total = 18446744073709551615ull;
            v.estado = EstadoDescarga::fallida;
            v.motivo = MotivoFallo::disco_lleno;
        }
        v.recibidos = n * 1000;
        lista.push_back(v);
    }
    for (const auto& nueva : {std::optional<std::string>{}, std::optional<std::string>{"d3"}}) {
        nlohmann::ordered_json arbol = nlohmann::ordered_json::array();
        for (const auto& v : lista)
            arbol.push_back(a_json(v));
        const nlohmann::ordered_json esperado = {
            {"lista", arbol}, {"nueva", nueva ? nlohmann::ordered_json(*nueva) : nullptr}};
        EXPECT_EQ(carga_descargas(lista, nueva), esperado.dump(-1, ' ', true));
    }
    // Bytes que no son UTF-8: un U+FFFD por tramo mal formado, como nlohmann, y el texto
    // sigue siendo JSON en ASCII.
    lista.resize(1);
    lista[0].nombre = "mal\xff\xc3(\xe2\x82";
    const auto texto = carga_descargas(lista, std::nullopt);
    for (unsigned char c : texto)
        EXPECT_LT(c, 0x80);
    EXPECT_EQ(nlohmann::json::parse(texto)["lista"][0]["nombre"], "mal\ufffd\ufffd(\ufffd");
    const nlohmann::ordered_json esperado = {{"lista", {a_json(lista[0])}}, {"nueva", nullptr}};
    EXPECT_EQ(texto,
              esperado.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
}

TEST(DescargasGestor, AgregarNumeraYAnuncia) {
    Escena e;
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(e.agregar("https://x/" + std::to_string(i)), "d" + std::to_string(i));
    const auto& ult = e.app.emitidos.back();
    EXPECT_EQ(ult.evento, "tinda:descargas");
    EXPECT_EQ(ult.carga["nueva"], "d10");
    EXPECT_EQ(ult.carga["lista"].size(), 10u);
    EXPECT_EQ(ult.carga["lista"][0]["id"], "d10");
    // Los tres primeros pasan a descargar al momento; el resto espera.
    EXPECT_EQ(e.vista("d3").estado, EstadoDescarga::descargando);
    EXPECT_EQ(e.vista("d4").estado, EstadoDescarga::en_cola);
}

// La lista sale de la más nueva a la más vieja, también si dos altas entraron cambiadas.
TEST(DescargasGestor, LaListaVaDeLaMasNuevaALaMasVieja) {
    Escena e;
    for (int i = 1; i <= 5; ++i)
        e.agregar("https://x/" + std::to_string(i));
    auto ids = [&e] {
        std::string r;
        for (const auto& v : e.g->vistas())
            r += v.id + " ";
        return r;
    };
    EXPECT_EQ(ids(), "d5 d4 d3 d2 d1 ");
    {
        auto l = AccesoPruebasGestor::lista(*e.g).bloquear();
        std::swap((*l)[1], (*l)[3]); // d2 y d4, como dos altas que se cruzan entre hilos
    }
    EXPECT_EQ(ids(), "d5 d4 d3 d2 d1 ");
}

TEST(DescargasGestor, TransicionesYErrores) {
    Escena e;
    // Nada responde: las tres primeras fallan sin conexión en cuanto corren.
    const auto d1 = e.agregar("https://x/1");
    const auto d2 = e.agregar("https://x/2");
    const auto d3 = e.agregar("https://x/3");
    const auto d4 = e.agregar("https://x/4");
    EXPECT_FALSE(e.g->quitar(e.app, d1).has_value());
    EXPECT_EQ(e.g->quitar(e.app, d1).error(), "estado_no_valido");
    EXPECT_EQ(e.g->reintentar(e.app, d4, "https://y/").error(), "estado_no_valido");
    // En cola: se cancela al momento.
    ASSERT_TRUE(e.g->cancelar(e.app, d4).has_value());
    EXPECT_EQ(e.vista(d4).estado, EstadoDescarga::cancelada);
    EXPECT_EQ(e.app.emitidos.back().carga["nueva"], nullptr);
    EXPECT_EQ(e.g->cancelar(e.app, "d99").error(), "no_encontrada");
    EXPECT_EQ(e.g->cancelar(e.app, "D1").error(), "no_encontrada");

    e.app.ejecutor_.ejecutar_pendientes();
    auto v1 = e.vista(d1);
    EXPECT_EQ(v1.estado, EstadoDescarga::fallida);
    EXPECT_EQ(v1.motivo, MotivoFallo::sin_conexion);
    EXPECT_EQ(e.g->cancelar(e.app, d1).error(), "estado_no_valido");
    EXPECT_EQ(e.g->ruta_completada(d1).error(), "estado_no_valido");

    // Reintentar con una URL nueva: vuelve a la cola sin motivo y con recibidos 0.
    e.cliente->guiones["https://y/"] = Guion{200, 3, {"abc"}};
    ASSERT_TRUE(e.g->reintentar(e.app, d1, "https://y/").has_value());
    EXPECT_EQ(e.vista(d1).estado, EstadoDescarga::descargando);
    EXPECT_EQ(e.vista(d1).motivo, std::nullopt);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.vista(d1).estado, EstadoDescarga::completada);
    EXPECT_EQ(e.vista(d1).nombre, "a.bin");
    EXPECT_EQ(e.vista(d1).total, 3u);
    EXPECT_EQ(e.leer("a.bin"), "abc");
    EXPECT_EQ(e.g->reintentar(e.app, d1, "https://y/").error(), "estado_no_valido");
    EXPECT_EQ(*e.g->ruta_completada(d1), e.tmp.ruta() / "a.bin");

    // Limpiar deja lo que está en cola o corriendo; quitar borra de la lista pero no del disco.
    const auto d5 = e.agregar("https://x/5"); // corre (sin ejecutar aún)
    ASSERT_TRUE(e.g->limpiar(e.app).has_value());
    auto quedan = e.g->vistas();
    ASSERT_EQ(quedan.size(), 1u);
    EXPECT_EQ(quedan[0].id, d5);
    EXPECT_EQ(e.g->quitar(e.app, d1).error(), "no_encontrada");
    EXPECT_EQ(e.leer("a.bin"), "abc");
    (void)d2;
    (void)d3;
}

TEST(DescargasGestor, RutaCompletadaSinArchivo) {
    Escena e;
    e.cliente->guiones["https://x/"] = Guion{200, std::nullopt, {"hola"}};
    const auto id = e.agregar("https://x/", "h.txt");
    e.app.ejecutor_.ejecutar_pendientes();
    ASSERT_TRUE(e.g->ruta_completada(id).has_value());
    std::filesystem::remove(e.tmp.ruta() / "h.txt");
    EXPECT_EQ(e.g->ruta_completada(id).error(), "no_existe");
}

TEST(DescargasGestor, CerrojoRoto) {
    Escena e;
    const auto id = e.agregar("https://x/");
    AccesoPruebasGestor::lista(*e.g).bloquear().romper();
    EXPECT_EQ(e.g->agregar(e.app, "https://x/", "n", "a", std::nullopt, std::nullopt).error(),
              "lista_bloqueada");
    EXPECT_EQ(e.g->cancelar(e.app, id).error(), "lista_bloqueada");
    EXPECT_EQ(e.g->reintentar(e.app, id, "https://x/").error(), "lista_bloqueada");
    EXPECT_EQ(e.g->quitar(e.app, id).error(), "lista_bloqueada");
    EXPECT_EQ(e.g->limpiar(e.app).error(), "lista_bloqueada");
    EXPECT_EQ(e.g->ruta_completada(id).error(), "lista_bloqueada");
    EXPECT_TRUE(e.g->vistas().empty());
    // El número de la fallida queda consumido.
    EXPECT_EQ(AccesoPruebasGestor::siguiente(*e.g), 2u);
    // La transferencia que ya corría termina sin tocar la lista.
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_TRUE(AccesoPruebasGestor::reservados(*e.g).bloquear()->empty());
}

// El progreso de todas las descargas comparte un freno: como mucho un anuncio cada 250 ms.
TEST(DescargasGestor, ProgresoCada250msEntreTodas) {
    Escena e;
    e.agregar("https://x/1");
    e.agregar("https://x/2");
    auto eventos = [&] { return e.app.emitidos.size(); };
    const auto antes = eventos();
    e.g->difundir(e.app, std::string("d1"), false, std::nullopt);
    EXPECT_EQ(eventos(), antes); // hubo anuncio hace 0 ms
    e.app.reloj_.avanzar(100ms);
    e.g->difundir(e.app, std::string("d1"), false, std::nullopt);
    e.g->difundir(e.app, std::string("d2"), false, std::nullopt);
    EXPECT_EQ(eventos(), antes);
    // Lo retenido de las dos sale una vez, al acabar la ventana.
    e.app.reloj_.avanzar(150ms);
    EXPECT_EQ(eventos(), antes + 1);
    // Un cambio de estado forzado siempre sale, y la ventana empieza con él.
    e.app.reloj_.avanzar(100ms);
    e.g->difundir(e.app, std::string("d1"), true, std::nullopt);
    EXPECT_EQ(eventos(), antes + 2);
    e.g->difundir(e.app, std::string("d2"), false, std::nullopt);
    EXPECT_EQ(eventos(), antes + 2);
    e.app.reloj_.avanzar(250ms);
    EXPECT_EQ(eventos(), antes + 3);
    // Sin cerrojo del freno, todo sale.
    AccesoPruebasGestor::progreso(*e.g).bloquear().romper();
    e.g->difundir(e.app, std::string("d1"), false, std::nullopt);
    e.g->difundir(e.app, std::string("d1"), false, std::nullopt);
    EXPECT_EQ(eventos(), antes + 5);
    // Un gestor sin dueño compartido no tiene quién envíe luego lo retenido: nada se retiene.
    GestorDescargas suelto(e.app, nullptr);
    suelto.difundir(e.app, std::string("d9"), true, std::nullopt);
    suelto.difundir(e.app, std::string("d9"), false, std::nullopt);
    EXPECT_EQ(eventos(), antes + 7);
}

// Un cambio retenido por el freno sale al acabar su ventana: una transferencia que se queda
// callada tras un trozo muestra lo recibido, y nunca hay más de cuatro eventos por segundo.
TEST(DescargasGestor, ElUltimoProgresoSiempreSale) {
    Escena e;
    e.agregar("https://x/1"); // anunciada en t = 0, sin transferir (nadie corre el ejecutor)
    std::uint64_t recibidos = 0;
    // Un trozo más (sin forzar) o un cambio de estado (forzado).
    auto cambio = [&](bool forzar) {
        AccesoPruebasGestor::lista(*e.g).bloquear()->front().vista.recibidos = ++recibidos;
        e.g->difundir(e.app, std::string("d1"), forzar, std::nullopt);
    };
    auto ultimo_mostrado = [&]() -> std::optional<std::uint64_t> {
        if (e.app.emitidos.empty())
            return std::nullopt;
        return e.app.emitidos.back().carga["lista"][0]["recibidos"].get<std::uint64_t>();
    };
    struct Paso {
        std::chrono::milliseconds avance;
        std::optional<bool> cambio; // forzado o no; nada: solo pasa el tiempo
        std::size_t eventos;        // nuevos desde el principio
        std::uint64_t mostrado;     // "recibidos" del último evento
    };
    const Paso pasos[] = {
        {10ms, false, 0, 0}, // retenido hasta t = 250
        {239ms, {}, 0, 0},   // t = 249
        {1ms, {}, 1, 1},     // t = 250: sale el retenido
        {1000ms, {}, 1, 1},  // nada más que contar, nada más que emitir
        {10ms, false, 2, 2}, // t = 1260: la ventana acabó hace mucho, sale ya
        {10ms, false, 2, 2}, // t = 1270, t = 1280, t = 1300: retenidos
        {10ms, false, 2, 2}, //
        {20ms, false, 2, 2}, //
        {210ms, {}, 3, 5},   // t = 1510: solo el último, una vez
        {50ms, false, 3, 5}, // t = 1560: retenido hasta 1760
        {50ms, true, 4, 7},  // t = 1610: el forzado sale ya y lleva lo retenido
        {150ms, {}, 4, 7},   // t = 1760: el plazo vence sin nada que enviar
        {10ms, false, 4, 7}, // t = 1770: ventana desde el forzado, hasta 1860
        {89ms, {}, 4, 7},    // t = 1859
        {1ms, {}, 5, 8},     // t = 1860
    };
    const auto antes = e.app.emitidos.size();
    int n = 0;
    for (const auto& p : pasos) {
        e.app.reloj_.avanzar(p.avance);
        if (p.cambio)
            cambio(*p.cambio);
        EXPECT_EQ(e.app.emitidos.size() - antes, p.eventos) << "paso " << n;
        EXPECT_EQ(ultimo_mostrado(), p.mostrado) << "paso " << n;
        ++n;
    }

    // Un trozo cada 7 ms durante 3 s: como mucho cuatro eventos por segundo, y el último
    // estado llega.
    const auto desde = e.app.emitidos.size();
    for (int i = 0; i < 430; ++i) {
        e.app.reloj_.avanzar(7ms);
        cambio(false);
    }
    e.app.reloj_.avanzar(250ms);
    const auto emitidos = e.app.emitidos.size() - desde;
    EXPECT_LE(emitidos, 13u); // 3,26 s a 4 por segundo
    EXPECT_GE(emitidos, 12u);
    EXPECT_EQ(ultimo_mostrado(), recibidos);
}

// Nada de una descarga sobrevive a su registro: ni un progreso retenido ni un anuncio que
// llegue tarde la devuelven a la lista, y al final no queda nada retenido ni en espera.
TEST(DescargasGestor, NadaQuedaDeLoQuitado) {
    Escena e;
    for (int i = 1; i <= 4; ++i)
        e.agregar("https://x/" + std::to_string(i)); // nada responde: fallan al correr
    e.app.ejecutor_.ejecutar_pendientes();
    e.app.ejecutor_.ejecutar_pendientes(); // d4 corre cuando acaba una
    ASSERT_EQ(e.vista("d4").estado, EstadoDescarga::fallida);
    const auto desde = e.app.emitidos.size();

    // Un progreso de d1 queda retenido con su plazo; se quita antes de que venza.
    e.g->difundir(e.app, std::string("d1"), false, std::nullopt);
    ASSERT_TRUE(e.g->quitar(e.app, "d1").has_value());
    e.app.reloj_.avanzar(300ms);
    // Un anuncio de la transferencia que llega tarde, tras quitarla.
    e.g->difundir(e.app, std::string("d1"), true, std::nullopt);

    e.cliente->guiones["https://y/"] = Guion{200, 3, {"abc"}};
    ASSERT_TRUE(e.g->reintentar(e.app, "d2", "https://y/").has_value()); // corre
    ASSERT_TRUE(e.g->limpiar(e.app).has_value());
    e.app.ejecutor_.ejecutar_pendientes();
    ASSERT_EQ(e.vista("d2").estado, EstadoDescarga::completada);
    ASSERT_TRUE(e.g->limpiar(e.app).has_value());
    e.app.reloj_.avanzar(1000ms);

    for (std::size_t i = desde; i < e.app.emitidos.size(); ++i)
        for (const auto& d : e.app.emitidos[i].carga["lista"])
            EXPECT_NE(d["id"], "d1") << i;
    EXPECT_TRUE(e.app.emitidos.back().carga["lista"].empty());
    EXPECT_TRUE(e.g->vistas().empty());
    auto p = AccesoPruebasGestor::progreso(*e.g).bloquear();
    EXPECT_FALSE(p->pendiente || p->programado);
    auto en = AccesoPruebasGestor::entrega(*e.g).bloquear();
    EXPECT_TRUE(en->cola.empty());
    EXPECT_FALSE(en->en_vuelo);
}

namespace {

DescargaVista fila(const std::string& id, EstadoDescarga estado, std::uint64_t recibidos = 0,
                   std::optional<MotivoFallo> motivo = std::nullopt) {
    DescargaVista v;
    v.id = id;
    v.archivo = "arch";
    v.nombre = id + ".bin";
    v.estado = estado;
    v.recibidos = recibidos;
    v.motivo = motivo;
    return v;
}

} // namespace

// Cuándo un anuncio puede salir en lugar del que espera delante.
TEST(DescargasGestor, QueAnuncioContieneAlAnterior) {
    using E = EstadoDescarga;
    const AnuncioLista base{{fila("d2", E::descargando, 10), fila("d1", E::completada, 5)},
                            std::nullopt};
    struct Caso {
        const char* que;
        AnuncioLista antes;
        AnuncioLista despues;
        bool contiene;
    };
    const Caso casos[] = {
        {"solo avanza el progreso",
         base,
         {{fila("d2", E::descargando, 99), fila("d1", E::completada, 5)}, std::nullopt},
         true},
        {"una nueva por delante",
         base,
         {{fila("d3", E::en_cola), fila("d2", E::descargando, 10), fila("d1", E::completada, 5)},
          "d3"},
         true},
        {"la lista vacía la contiene cualquiera", {{}, std::nullopt}, base, true},
        {"cambia un estado",
         base,
         {{fila("d2", E::completada, 10), fila("d1", E::completada, 5)}, std::nullopt},
         false},
        {"cambia el motivo",
         {{fila("d1", E::fallida, 0, MotivoFallo::servidor)}, std::nullopt},
         {{fila("d1", E::fallida, 0, MotivoFallo::sin_conexion)}, std::nullopt},
         false},
        {"falta un registro", base, {{fila("d2", E::descargando, 10)}, std::nullopt}, false},
        {"se perdería la nueva",
         {base.lista, "d2"},
         {{fila("d3", E::en_cola), fila("d2", E::descargando, 10), fila("d1", E::completada, 5)},
          "d3"},
         false},
        {"la misma nueva", {base.lista, "d2"}, {base.lista, "d2"}, true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(lo_contiene(c.antes, c.despues), c.contiene) << c.que;

    // Con la cola llena, el último se sustituye igualmente: el estado final siempre llega.
    std::deque<AnuncioLista> cola;
    for (std::size_t i = 0; i < max_anuncios_en_espera; ++i)
        EXPECT_TRUE(poner_en_espera(
            cola, {{fila("d1", i % 2 ? E::en_cola : E::descargando, i)}, std::nullopt}));
    EXPECT_FALSE(poner_en_espera(cola, {{fila("d1", E::completada, 7)}, std::nullopt}));
    EXPECT_EQ(cola.size(), max_anuncios_en_espera);
    EXPECT_EQ(cola.back().lista[0].estado, E::completada);
}

// Mientras la página no atiende un anuncio, los siguientes esperan y se juntan solo si con ello
// no se pierde nada: la página ve cada estado que alcanza cada descarga y siempre el último. Si
// la página no contesta, el siguiente sale pasado el plazo.
TEST(DescargasGestor, LosAnunciosQueEsperanSeJuntanSinPerderEstados) {
    Escena e;
    e.app.retener_entregas = true;
    auto resumen = [](const falsa::AplicacionFalsa::Emision& em) {
        std::string r = em.carga["nueva"].is_null() ? "-" : em.carga["nueva"].get<std::string>();
        for (const auto& d : em.carga["lista"])
            r += " " + d["id"].get<std::string>() + ":" + d["estado"].get<std::string>() + ":" +
                 std::to_string(d["recibidos"].get<std::uint64_t>());
        return r;
    };
    auto cambiar = [&](const std::string& id, std::optional<EstadoDescarga> estado,
                       std::uint64_t recibidos) {
        for (auto& d : *AccesoPruebasGestor::lista(*e.g).bloquear())
            if (d.vista.id == id) {
                d.vista.recibidos = recibidos;
                if (estado)
                    d.vista.estado = *estado;
            }
        e.g->difundir(e.app, id, estado.has_value(), std::nullopt);
    };
    e.agregar("https://x/1"); // sale; el arranque de d1 espera
    e.agregar("https://x/2"); // d2 en cola, con d1 descargando: contiene al arranque de d1
    e.app.reloj_.avanzar(300ms);
    cambiar("d1", std::nullopt, 5);               // progreso: se junta con el arranque de d2
    cambiar("d1", EstadoDescarga::completada, 8); // no se junta: d1 cambia de estado
    e.app.reloj_.avanzar(300ms);
    cambiar("d2", std::nullopt, 3); // se junta con el fin de d1, que sigue en él
    ASSERT_TRUE(e.g->quitar(e.app, "d1").has_value());
    e.app.reloj_.avanzar(300ms);
    cambiar("d2", std::nullopt, 4); // se junta con el de quitar d1
    EXPECT_EQ(e.app.emitidos.size(), 1u);
    for (std::size_t i = 0; i < e.app.entregas_retenidas.size(); ++i) {
        auto f = std::move(e.app.entregas_retenidas[i]);
        f();
    }
    std::vector<std::string> vistos;
    for (const auto& em : e.app.emitidos)
        vistos.push_back(resumen(em));
    EXPECT_EQ(vistos, (std::vector<std::string>{
                          "d1 d1:en_cola:0",
                          "d2 d2:en_cola:0 d1:descargando:0",
                          "- d2:descargando:0 d1:descargando:5",
                          "- d2:descargando:3 d1:completada:8",
                          "- d2:descargando:4",
                      }));

    // Sin respuesta de la página, el siguiente anuncio sale pasado el plazo.
    cambiar("d2", EstadoDescarga::completada, 9);
    cambiar("d2", EstadoDescarga::fallida, 9);
    const auto ya = e.app.emitidos.size();
    e.app.reloj_.avanzar(plazo_entrega - 1ms);
    EXPECT_EQ(e.app.emitidos.size(), ya);
    e.app.reloj_.avanzar(1ms);
    ASSERT_EQ(e.app.emitidos.size(), ya + 1);
    EXPECT_EQ(resumen(e.app.emitidos.back()), "- d2:fallida:9");
}

// Con un anuncio en la página, el primero que espera lleva su carga ya escrita, para salir en
// cuanto la página acabe. Esa carga es siempre la de su propia lista: cuando otro lo sustituye
// (más progreso, una nueva por delante, la cola llena) no sale con la del sustituido. Cada caso es
// una secuencia de pasos con la página atendiendo a su ritmo: "+" agrega, "pN" avanza dN, "dN",
// "cN" y "fN" la ponen descargando, completada o fallida, "qN" la quita y "t" es la página que
// atiende el anuncio que tiene. Tras cada paso, lo que espera lleva el texto de su lista o
// ninguno; al final la página vio, de cada descarga y en orden, los estados que tuvo tras cada
// paso, y la lista como quedó.
TEST(DescargasGestor, ElQueEsperaSaleConSuPropioTexto) {
    using E = EstadoDescarga;
    struct Caso {
        const char* que;
        std::vector<std::string> pasos;
        // Con la cola llena se pierden estados intermedios a propósito: solo vale el último.
        bool todos_los_estados = true;
    };
    std::vector<Caso> casos = {
        {"una nueva sustituye al arranque ya escrito", {"+", "+", "+", "t", "t", "t", "t"}},
        {"el progreso sustituye varias veces al que espera",
         {"+", "t", "p1", "p1", "t", "p1", "c1", "p1", "t", "t"}},
        {"estados de varias y quitar",
         {"+", "+", "+", "p1", "p2", "c2", "f3", "t", "p1", "q2", "t", "+", "c1", "t", "q1", "t",
          "t", "t"}},
    };
    Caso llena{"la cola se llena con la página callada", {"+"}, false};
    // Cada 2 s sin respuesta sale uno igualmente: con esto la cola se llena antes.
    for (std::size_t i = 0; i < max_anuncios_en_espera + 16; ++i) {
        llena.pasos.emplace_back(i % 2 ? "c1" : "d1");
        llena.pasos.emplace_back("p1");
    }
    llena.pasos.emplace_back("t");
    casos.push_back(llena);

    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        Escena e;
        e.app.retener_entregas = true;
        std::uint64_t recibidos = 0;
        auto cambiar = [&](const std::string& id, std::optional<E> estado) {
            for (auto& d : *AccesoPruebasGestor::lista(*e.g).bloquear())
                if (d.vista.id == id) {
                    d.vista.recibidos = ++recibidos;
                    if (estado)
                        d.vista.estado = *estado;
                }
            if (!estado)
                e.app.reloj_.avanzar(std::chrono::milliseconds(intervalo_progreso_ms));
            e.g->difundir(e.app, id, estado.has_value(), std::nullopt);
        };
        auto atender = [&] {
            if (e.app.entregas_retenidas.empty())
                return false;
            auto f = std::move(e.app.entregas_retenidas.front());
            e.app.entregas_retenidas.erase(e.app.entregas_retenidas.begin());
            f();
            return true;
        };
        const std::map<char, std::optional<E>> cambios = {
            {'p', std::nullopt}, {'d', E::descargando}, {'c', E::completada}, {'f', E::fallida}};
        std::map<std::string, std::vector<E>> tuvo;
        for (const auto& p : c.pasos) {
            const std::string id = "d" + p.substr(1);
            if (p == "+") {
                e.agregar("https://x/");
            } else if (p == "t") {
                atender();
            } else if (p[0] == 'q') {
                ASSERT_TRUE(e.g->quitar(e.app, id).has_value()) << p;
            } else {
                const auto cambio = cambios.find(p[0]);
                ASSERT_NE(cambio, cambios.end()) << p;
                cambiar(id, cambio->second);
            }
            for (const auto& v : e.g->vistas())
                if (auto& t = tuvo[v.id]; t.empty() || t.back() != v.estado)
                    t.push_back(v.estado);
            auto en = AccesoPruebasGestor::entrega(*e.g).bloquear();
            if (en->en_vuelo && !en->cola.empty()) {
                EXPECT_TRUE(en->cola.front().texto.has_value()) << "tras " << p;
            }
            for (const auto& a : en->cola) {
                if (a.texto) {
                    EXPECT_EQ(*a.texto, carga_descargas(a.lista, a.nueva)) << "tras " << p;
                }
            }
        }
        while (atender()) {
        }

        std::map<std::string, std::vector<std::string>> vio;
        for (const auto& em : e.app.emitidos)
            for (const auto& d : em.carga["lista"])
                if (auto& v = vio[d["id"].get<std::string>()];
                    v.empty() || v.back() != d["estado"].get<std::string>())
                    v.push_back(d["estado"].get<std::string>());
        for (const auto& [id, estados] : tuvo) {
            // Lo que tuvo tras cada paso aparece en orden entre lo que vio la página.
            auto it = vio[id].begin();
            for (const auto estado : estados) {
                if (!c.todos_los_estados && estado != estados.back())
                    continue;
                it = std::find(it, vio[id].end(), texto_estado(estado));
                ASSERT_NE(it, vio[id].end()) << id << " no vio " << texto_estado(estado);
            }
        }
        const auto ultima = json::parse(e.app.emitidos.back().texto);
        EXPECT_EQ(ultima["lista"], json::parse(carga_descargas(e.g->vistas(), {}))["lista"]);
    }

    // La sustitución se lleva también el texto: el que entra sin escribir no hereda el del
    // que sustituye, ni con la cola llena.
    std::deque<AnuncioLista> cola;
    AnuncioLista viejo{{fila("d1", E::descargando, 1)}, std::nullopt};
    viejo.texto = carga_descargas(viejo.lista, viejo.nueva);
    ASSERT_TRUE(poner_en_espera(cola, viejo));
    ASSERT_TRUE(poner_en_espera(cola, {{fila("d1", E::descargando, 2)}, std::nullopt}));
    ASSERT_EQ(cola.size(), 1u);
    EXPECT_FALSE(cola.back().texto.has_value());
    cola.clear();
    for (std::size_t i = 0; i < max_anuncios_en_espera; ++i)
        ASSERT_TRUE(poner_en_espera(
            cola, {{fila("d1", i % 2 ? E::en_cola : E::descargando, i)}, std::nullopt}));
    cola.back().texto = "viejo";
    EXPECT_FALSE(poner_en_espera(cola, {{fila("d1", E::completada, 3)}, std::nullopt}));
    EXPECT_FALSE(cola.back().texto.has_value());
}

// La página atiende cada anuncio poco después de recibirlo (WebKit avisa más tarde): mil
// anuncios dejan como mucho un plazo de entrega pendiente, no uno por anuncio (con la lista
// larga eran cientos de temporizadores vivos que el bucle principal recorría).
TEST(DescargasGestor, UnSoloPlazoDeEntregaALaVez) {
    Escena e;
    e.app.retener_entregas = true;
    auto atender = [&e] {
        while (!e.app.entregas_retenidas.empty()) {
            auto f = std::move(e.app.entregas_retenidas.front());
            e.app.entregas_retenidas.erase(e.app.entregas_retenidas.begin());
            f();
        }
    };
    // Con cien basta para ver plazos que se quedan (antes, uno por anuncio); con mil, la página
    // falsa, que lee cada lista entera, tardaba minutos bajo ASan.
    const auto antes = e.app.reloj_.pendientes();
    for (int i = 0; i < 100; ++i) {
        e.agregar("https://x/" + std::to_string(i));
        atender();
    }
    EXPECT_GE(e.app.emitidos.size(), 100u);
    EXPECT_LE(e.app.reloj_.pendientes(), antes + 1);
    // El que queda no da por atendido a uno que salió después de armarlo: le espera el plazo
    // entero.
    e.app.reloj_.avanzar(plazo_entrega - 1ms);
    e.agregar("https://x/a");
    const auto salidos = e.app.emitidos.size();
    e.agregar("https://x/b");
    e.app.reloj_.avanzar(plazo_entrega - 1ms);
    EXPECT_EQ(e.app.emitidos.size(), salidos);
    e.app.reloj_.avanzar(1ms);
    EXPECT_EQ(e.app.emitidos.size(), salidos + 1);
}

TEST(DescargasGestor, EmisionFallidaSoloSeRegistra) {
    Escena e;
    prueba::CapturaRegistro captura;
    e.entorno.fallos["emitir"] = "sin vista";
    EXPECT_EQ(e.agregar("https://x/"), "d1");
    EXPECT_EQ(captura.avisos().front(), "no se pudo difundir la lista de descargas: sin vista");
}

TEST(DescargasGestor, DesenlacesDeLaTransferencia) {
    struct Caso {
        Guion guion;
        EstadoDescarga estado;
        std::optional<MotivoFallo> motivo;
        std::string registro; // primer aviso, "" si ninguno
    };
    const Caso casos[] = {
        {{403},
         EstadoDescarga::fallida,
         MotivoFallo::enlace_caducado,
         "descarga d1: HTTP 403 Forbidden"},
        {{401},
         EstadoDescarga::fallida,
         MotivoFallo::enlace_caducado,
         "descarga d1: HTTP 401 Unauthorized"},
        {{410},
         EstadoDescarga::fallida,
         MotivoFallo::enlace_caducado,
         "descarga d1: HTTP 410 Gone"},
        {{404},
         EstadoDescarga::fallida,
         MotivoFallo::no_encontrado,
         "descarga d1: HTTP 404 Not Found"},
        {{503},
         EstadoDescarga::fallida,
         MotivoFallo::servidor,
         "descarga d1: HTTP 503 Service Unavailable"},
        {{599},
         EstadoDescarga::fallida,
         MotivoFallo::servidor,
         "descarga d1: HTTP 599 <unknown status code>"},
        {{400},
         EstadoDescarga::fallida,
         MotivoFallo::desconocido,
         "descarga d1: HTTP 400 Bad Request"},
        {{429},
         EstadoDescarga::fallida,
         MotivoFallo::desconocido,
         "descarga d1: HTTP 429 Too Many Requests"},
        {{304},
         EstadoDescarga::fallida,
         MotivoFallo::desconocido,
         "descarga d1: HTTP 304 Not Modified"},
        {{200, 10, {"abc"}, plataforma::FinHttp::Cortada, "Connection reset"},
         EstadoDescarga::fallida,
         MotivoFallo::sin_conexion,
         "descarga d1: se cortó: Connection reset"},
        {{200,
          std::nullopt,
          {},
          plataforma::FinHttp::SinRespuesta,
          "Maximum (10) redirects followed"},
         EstadoDescarga::fallida,
         MotivoFallo::sin_conexion,
         "descarga d1: sin respuesta: Maximum (10) redirects followed"},
        {{200, 0, {}}, EstadoDescarga::completada, std::nullopt, ""},
        {{206, std::nullopt, {"ab", "cd"}}, EstadoDescarga::completada, std::nullopt, ""},
    };
    for (const auto& c : casos) {
        Escena e;
        prueba::CapturaRegistro captura;
        e.cliente->guiones["https://x/"] = c.guion;
        e.agregar("https://x/", "f.bin", 77);
        e.app.ejecutor_.ejecutar_pendientes();
        const auto v = e.vista("d1");
        EXPECT_EQ(v.estado, c.estado) << c.registro;
        EXPECT_EQ(v.motivo, c.motivo) << c.registro;
        auto avisos = captura.avisos();
        EXPECT_EQ(avisos.empty() ? "" : avisos.front(), c.registro);
        // Nunca queda un parcial; la reserva se libera.
        EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin.tindadescarga"));
        EXPECT_TRUE(AccesoPruebasGestor::reservados(*e.g).bloquear()->empty());
        if (c.estado == EstadoDescarga::completada) {
            std::string todo;
            for (auto& t : c.guion.trozos)
                todo += t;
            EXPECT_EQ(e.leer("f.bin"), todo);
            EXPECT_EQ(v.total, todo.size()); // al final, lo recibido
            EXPECT_EQ(v.recibidos, todo.size());
        } else {
            EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin"));
        }
    }
}

TEST(DescargasGestor, TotalDeclaradoYSinCarpeta) {
    Escena e;
    Guion g{200, 5, {"12345"}};
    g.antes_del_cuerpo = [&] { EXPECT_EQ(e.vista("d1").total, 5u); };
    e.cliente->guiones["https://x/"] = g;
    e.agregar("https://x/", "f", 99);
    e.app.ejecutor_.ejecutar_pendientes();

    Escena s;
    prueba::CapturaRegistro captura;
    s.app.descargas.reset();
    s.agregar("https://x/");
    s.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(s.vista("d1").motivo, MotivoFallo::sin_permiso);
    EXPECT_EQ(captura.avisos().front(),
              "sin carpeta de descargas: no se encontró la carpeta personal");
}

// Una carpeta de solo lectura, o una que falta dentro de una de solo lectura: "sin_permiso".
TEST(DescargasGestor, CarpetaSinPermisoDaSinPermiso) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root escribe en todas partes";
    struct Caso {
        const char* carpeta; // dentro de "ro"
        const char* aviso;
    };
    const Caso casos[] = {
        {"", "descarga d1: no se pudo crear el parcial: Permission denied"},
        {"Descargas", "descarga d1: no se pudo crear la carpeta de descargas: Permission denied"},
    };
    for (const auto& c : casos) {
        Escena e;
        const auto ro = e.tmp.ruta() / "ro";
        std::filesystem::create_directory(ro);
        std::filesystem::permissions(ro, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
        e.app.descargas = ro / c.carpeta;
        e.cliente->guiones["https://x/"] = Guion{200, 1, {"x"}};
        prueba::CapturaRegistro captura;
        e.agregar("https://x/", "f");
        e.app.ejecutor_.ejecutar_pendientes();
        EXPECT_EQ(e.vista("d1").motivo, MotivoFallo::sin_permiso) << c.aviso;
        EXPECT_EQ(captura.avisos().front(), c.aviso);
        std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
    }
}

// En una cuenta nueva la carpeta de descargas puede no existir: se crea (con las de encima que
// falten) con el modo por defecto del usuario, para la lista y para lo que baja la vista. Lo
// que ocupa el nombre no se toca.
TEST(DescargasGestor, LaCarpetaQueFaltaSeCrea) {
    Escena e;
    const auto casa = e.tmp.ruta() / "casa";
    const auto carpeta = casa / "Descargas";
    e.app.descargas = carpeta;
    e.cliente->guiones["https://x/"] = Guion{200, 3, {"abc"}};
    const mode_t umask_antes = ::umask(027);
    e.agregar("https://x/", "f.bin");
    e.app.ejecutor_.ejecutar_pendientes();
    ::umask(umask_antes);
    EXPECT_EQ(e.vista("d1").estado, EstadoDescarga::completada);
    EXPECT_EQ(e.leer("casa/Descargas/f.bin"), "abc");
    struct stat st {};
    ASSERT_EQ(::stat(carpeta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    std::filesystem::remove_all(casa);
    e.app.descargas = carpeta / ""; // con la barra final, como puede venir de user-dirs.dirs
    auto r = destino_del_navegador(e.app, "g.txt");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->parent_path(), carpeta);
    EXPECT_TRUE(std::filesystem::is_regular_file(carpeta / "g.txt"));

    // Un archivo en el nombre de la carpeta: ni se toca ni se guarda nada.
    std::filesystem::remove_all(casa);
    std::ofstream(casa) << "mío";
    e.app.descargas = carpeta;
    e.agregar("https://x/", "h.bin");
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.vista("d2").estado, EstadoDescarga::fallida);
    EXPECT_EQ(e.vista("d2").motivo, MotivoFallo::desconocido);
    EXPECT_FALSE(destino_del_navegador(e.app, "g.txt").has_value());
    EXPECT_EQ(e.leer("casa"), "mío");
}

// El descriptor abierto en `ruta` pasa a escribir en /dev/full: el disco se llena a mitad.
void llenar_disco(const std::filesystem::path& ruta) {
    for (const auto& f : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(f.path(), ec) != ruta)
            continue;
        const int lleno = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(lleno, 0);
        ASSERT_GE(::dup2(lleno, std::stoi(f.path().filename().string())), 0);
        ::close(lleno);
        return;
    }
    FAIL() << "sin descriptor abierto en " << ruta;
}

TEST(DescargasGestor, DiscoLlenoNoDejaParcial) {
    Escena e;
    Guion g{200, 3, {"abc"}};
    g.antes_del_cuerpo = [&] { llenar_disco(e.tmp.ruta() / "f.bin.tindadescarga"); };
    e.cliente->guiones["https://x/"] = g;
    prueba::CapturaRegistro captura;
    e.agregar("https://x/", "f.bin");
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.vista("d1").estado, EstadoDescarga::fallida);
    EXPECT_EQ(e.vista("d1").motivo, MotivoFallo::disco_lleno);
    EXPECT_EQ(captura.avisos().front(),
              "descarga d1: no se pudo escribir: No space left on device");
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(e.tmp.ruta() / "f.bin.tindadescarga")));
    EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin"));
}

// Lo que haya en el nombre del parcial (un enlace, un archivo del usuario) no se abre, no se
// sigue y no se borra, tanto si ya estaba al elegir el nombre como si aparece antes de crearlo.
TEST(DescargasGestor, ElNombreDelParcialTomadoNoSeToca) {
    struct Caso {
        const char* nombre;
        bool enlace;
        bool al_elegir; // ya estaba al elegir el destino; si no, aparece justo antes de crearlo
        long estado;
        std::string nombre_final;
    };
    const Caso casos[] = {
        {"enlace previo", true, true, 200, "f (1).bin"},
        {"enlace que aparece", true, false, 200, "f (1).bin"},
        {"archivo previo con 404", false, true, 404, "f (1).bin"},
        {"archivo que aparece con 404", false, false, 404, "f.bin"},
        {"archivo que aparece", false, false, 200, "f (1).bin"},
    };
    for (const auto& c : casos) {
        Escena e;
        const auto parcial = e.tmp.ruta() / "f.bin.tindadescarga";
        const auto fuera = e.tmp.ruta() / "fuera.txt";
        std::ofstream(fuera) << "del usuario";
        auto poner = [&] {
            if (c.enlace)
                std::filesystem::create_symlink(fuera, parcial);
            else
                std::ofstream(parcial) << "mío";
        };
        Guion g{c.estado, 3, {"abc"}};
        if (c.al_elegir)
            poner();
        else
            g.antes_de_la_cabecera = poner;
        e.cliente->guiones["https://x/"] = g;
        e.agregar("https://x/", "f.bin");
        e.app.ejecutor_.ejecutar_pendientes();
        const auto v = e.vista("d1");
        EXPECT_EQ(v.estado, c.estado == 200 ? EstadoDescarga::completada : EstadoDescarga::fallida)
            << c.nombre;
        EXPECT_EQ(v.nombre, c.nombre_final) << c.nombre;
        if (c.estado == 200) {
            EXPECT_EQ(e.leer(c.nombre_final), "abc") << c.nombre;
        }
        EXPECT_EQ(e.leer("fuera.txt"), "del usuario") << c.nombre;
        if (c.enlace) {
            EXPECT_EQ(std::filesystem::read_symlink(parcial), fuera) << c.nombre;
        } else {
            EXPECT_EQ(e.leer("f.bin.tindadescarga"), "mío") << c.nombre;
        }
        EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f (1).bin.tindadescarga")) << c.nombre;
        EXPECT_TRUE(AccesoPruebasGestor::reservados(*e.g).bloquear()->empty()) << c.nombre;
    }
}

TEST(DescargasGestor, CancelarMientrasCorre) {
    Escena e;
    Guion g{200, 6, {"abc", "def"}};
    g.antes_del_cuerpo = [&] {
        // Dos veces: la segunda solo vuelve a poner la marca.
        EXPECT_TRUE(e.g->cancelar(e.app, "d1").has_value());
        EXPECT_TRUE(e.g->cancelar(e.app, "d1").has_value());
        EXPECT_EQ(e.vista("d1").estado, EstadoDescarga::descargando);
        EXPECT_TRUE(std::filesystem::exists(e.tmp.ruta() / "f.bin.tindadescarga"));
    };
    e.cliente->guiones["https://x/"] = g;
    e.agregar("https://x/", "f.bin");
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.vista("d1").estado, EstadoDescarga::cancelada);
    EXPECT_EQ(e.g->cancelar(e.app, "d1").error(), "estado_no_valido");
    EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin.tindadescarga"));
    EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin"));
    EXPECT_TRUE(e.app.avisos_falsos.publicados.empty()); // cancelar nunca avisa
}

TEST(DescargasGestor, ColaDeTresLaMasViejaPrimero) {
    Escena e;
    for (int i = 1; i <= 4; ++i)
        e.cliente->guiones["https://x/" + std::to_string(i)] = Guion{200, 1, {"x"}};
    for (int i = 1; i <= 4; ++i)
        e.agregar("https://x/" + std::to_string(i), "n");
    EXPECT_EQ(e.vista("d4").estado, EstadoDescarga::en_cola);
    e.app.ejecutor_.ejecutar_pendientes();
    // d4 arrancó sola cuando acabó una; todas completas y con nombres distintos.
    EXPECT_EQ(e.cliente->pedidas, (std::vector<std::string>{"https://x/1", "https://x/2",
                                                            "https://x/3", "https://x/4"}));
    std::set<std::string> nombres;
    for (auto& v : e.g->vistas()) {
        EXPECT_EQ(v.estado, EstadoDescarga::completada);
        nombres.insert(v.nombre);
    }
    // El ejecutor manual las corre una tras otra: cada una ve el archivo de la anterior.
    EXPECT_EQ(nombres, (std::set<std::string>{"n", "n (1)", "n (2)", "n (3)"}));
}

TEST(DescargasGestor, ElDestinoQueApareceNoSePisa) {
    Escena e;
    Guion g{200, 5, {"nuevo"}};
    g.antes_del_cuerpo = [&] { std::ofstream(e.tmp.ruta() / "foto.jpg") << "viejo"; };
    e.cliente->guiones["https://x/"] = g;
    e.agregar("https://x/", "foto.jpg");
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.leer("foto.jpg"), "viejo");
    EXPECT_EQ(e.leer("foto (1).jpg"), "nuevo");
    EXPECT_EQ(e.vista("d1").nombre, "foto (1).jpg");
    EXPECT_EQ(*e.g->ruta_completada("d1"), e.tmp.ruta() / "foto (1).jpg");
}

TEST(DescargasGestor, AvisoSegunElFoco) {
    struct Caso {
        const char* nombre;
        std::function<void(Escena&)> preparar;
        bool aviso;
    };
    const Caso casos[] = {
        {"enfocada",
         [](Escena& e) { e.g->poner_enfoque([](auto&) -> Resultado<bool> { return true; }); },
         false},
        {"sin foco",
         [](Escena& e) { e.g->poner_enfoque([](auto&) -> Resultado<bool> { return false; }); },
         true},
        // Sin gancho propio: se pregunta a la ventana principal.
        {"ventana con foco", [](Escena& e) { e.app.falsa("principal")->enfocada = true; }, false},
        {"ventana sin foco", [](Escena&) {}, true},
        {"consulta fallida",
         [](Escena& e) {
             e.app.falsa("principal")->enfocada = true;
             e.entorno.fallos["tiene_foco"] = "x";
         },
         true},
        {"sin ventana",
         [](Escena& e) {
             e.g->poner_enfoque([](auto&) -> Resultado<bool> { return true; });
             e.app.destruir("principal");
         },
         true},
    };
    for (const auto& c : casos) {
        Escena e;
        c.preparar(e);
        e.cliente->guiones["https://x/"] = Guion{200, 1, {"x"}};
        e.agregar("https://x/", "x.zip");
        e.cliente->guiones["https://y/"] = Guion{500};
        e.agregar("https://y/", "y.zip");
        e.app.ejecutor_.ejecutar_pendientes();
        const auto& p = e.app.avisos_falsos.publicados;
        if (!c.aviso) {
            EXPECT_TRUE(p.empty()) << c.nombre;
            continue;
        }
        ASSERT_EQ(p.size(), 2u) << c.nombre;
        const auto idioma = idioma_de_preferidos(e.app.idiomas);
        EXPECT_EQ(p[0].titulo, texto(TextoPosicional::descarga_guardada_titulo, idioma));
        EXPECT_EQ(p[0].cuerpo, "x.zip");
        EXPECT_FALSE(p[0].sonido);
        EXPECT_EQ(p[0].destino, std::nullopt);
        EXPECT_EQ(p[1].titulo, texto(TextoPosicional::descarga_fallida_titulo, idioma));
        EXPECT_EQ(p[1].cuerpo,
                  sustituir(texto(TextoPosicional::descarga_fallida_cuerpo, idioma), "n", "y.zip"));
        EXPECT_EQ(p[1].cuerpo.find('{'), std::string::npos) << p[1].cuerpo;
    }
}

TEST(DescargasGestor, SalirBorraLosParciales) {
    Escena e;
    Guion g{200, 6, {"abc"}};
    g.antes_del_cuerpo = [&] {
        EXPECT_TRUE(std::filesystem::exists(e.tmp.ruta() / "f.bin.tindadescarga"));
        e.g->limpiar_parciales_al_salir();
        EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin.tindadescarga"));
    };
    e.cliente->guiones["https://x/"] = g;
    e.agregar("https://x/", "f.bin");
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_EQ(e.vista("d1").estado, EstadoDescarga::cancelada);
    EXPECT_FALSE(std::filesystem::exists(e.tmp.ruta() / "f.bin"));
}

TEST(DescargasGestor, PrepararLoRegistraYSalirBorraParciales) {
    prueba::CarpetaTemporal tmp;
    falsa::Entorno entorno;
    falsa::ArmazonFalso armazon{entorno};
    auto& app = armazon.app;
    app.config = tmp.ruta() / "config";
    app.descargas = tmp.ruta();
    falsa::registrar_fabrica_sin_red(app);
    ASSERT_TRUE(aplicacion::preparar(app));
    (void)registro::iniciar(std::nullopt);
    auto g = app.estado().obtener<GestorDescargas>();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(AccesoPruebasGestor::cliente(*g) != nullptr);
    // Una descarga a medias al salir: se pide parar y su parcial se borra. Otra, que aún no
    // creó el suyo, no borra lo que haya en ese nombre.
    auto identidad = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return IdentidadArchivo{st.st_dev, st.st_ino};
    };
    std::ofstream(tmp.ruta() / "a.bin.tindadescarga") << "medio";
    std::ofstream(tmp.ruta() / "b.bin.tindadescarga") << "del usuario";
    std::ofstream(tmp.ruta() / "c.bin.tindadescarga") << "del usuario";
    Descarga d;
    d.vista.id = "d1";
    d.vista.estado = EstadoDescarga::descargando;
    d.ruta = tmp.ruta() / "a.bin";
    d.parcial = identidad(tmp.ruta() / "a.bin.tindadescarga");
    auto marca = d.cancelar;
    Descarga sin_parcial = d;
    sin_parcial.vista.id = "d2";
    sin_parcial.ruta = tmp.ruta() / "b.bin";
    sin_parcial.parcial.reset();
    // El nombre de su parcial lo ocupa ahora otro archivo.
    Descarga sustituido = d;
    sustituido.vista.id = "d3";
    sustituido.ruta = tmp.ruta() / "c.bin";
    AccesoPruebasGestor::lista(*g).bloquear()->assign({d, sin_parcial, sustituido});
    {
        prueba::CapturaRegistro captura;
        aplicacion::al_evento(app, plataforma::EventoApp::Salida);
        EXPECT_EQ(captura.avisos(),
                  (std::vector<std::string>{"no se pudo borrar un parcial al salir: ya no es el "
                                            "archivo de esta descarga"}));
    }
    EXPECT_TRUE(marca->load());
    EXPECT_FALSE(std::filesystem::exists(tmp.ruta() / "a.bin.tindadescarga"));
    EXPECT_TRUE(std::filesystem::exists(tmp.ruta() / "b.bin.tindadescarga"));
    EXPECT_TRUE(std::filesystem::exists(tmp.ruta() / "c.bin.tindadescarga"));
    // Sin parcial que borrar, solo se registra.
    AccesoPruebasGestor::lista(*g).bloquear()->resize(1);
    prueba::CapturaRegistro captura;
    g->limpiar_parciales_al_salir();
    ASSERT_EQ(captura.avisos().size(), 1u);
    EXPECT_EQ(captura.avisos()[0].rfind("no se pudo borrar un parcial al salir: ", 0), 0u);
}

// Seis adjuntos de la vista con el mismo nombre, mientras la lista baja uno igual: cada uno con
// su destino (reservado y creado vacío), ninguno el de la lista. Al acabar se suelta: el
// terminado queda, el fallido antes de que el motor tomara su destino se borra, y un archivo
// que ya no es el vacío que se creó no se toca.
TEST(DescargasGestor, ElNavegadorComparteLasReservas) {
    Escena e;
    const auto dir = e.tmp.ruta();
    AccesoPruebasGestor::reservados(*e.g).bloquear()->insert(dir / "dup.bin");
    std::vector<std::filesystem::path> rutas;
    for (int i = 0; i < 6; ++i) {
        auto r = destino_del_navegador(e.app, "dup.bin");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(std::filesystem::file_size(*r), 0u) << *r;
        rutas.push_back(*r);
    }
    EXPECT_EQ(std::set<std::filesystem::path>(rutas.begin(), rutas.end()).size(), 6u);
    EXPECT_EQ(rutas.front(), dir / "dup (1).bin");
    EXPECT_EQ(AccesoPruebasGestor::reservados(*e.g).bloquear()->size(), 7u);
    // La lista tampoco elige ninguno de ellos.
    auto de_la_lista = e.g->reservar_destino(dir, "dup.bin");
    ASSERT_TRUE(de_la_lista.has_value());
    EXPECT_EQ(*de_la_lista, dir / "dup (7).bin");
    e.g->soltar_destino(*de_la_lista);

    // El motor escribió la primera y la tercera (otro archivo en ese nombre).
    std::ofstream(rutas[0]) << "uno";
    std::ofstream(dir / "motor") << "del motor";
    std::filesystem::rename(dir / "motor", rutas[2]);
    fin_descarga_del_navegador(e.app, "https://x/dup.bin", rutas[0], true);
    fin_descarga_del_navegador(e.app, "https://x/dup.bin", rutas[1], false);
    fin_descarga_del_navegador(e.app, "https://x/dup.bin", rutas[2], false);
    EXPECT_EQ(e.leer("dup (1).bin"), "uno");
    EXPECT_FALSE(std::filesystem::exists(rutas[1]));
    EXPECT_EQ(e.leer("dup (3).bin"), "del motor");
    auto reservas = *AccesoPruebasGestor::reservados(*e.g).bloquear();
    EXPECT_EQ(reservas.size(), 4u);
    EXPECT_EQ(reservas.count(rutas[0]) + reservas.count(rutas[1]) + reservas.count(rutas[2]), 0u);
    // El nombre soltado y sin archivo vuelve a estar libre.
    EXPECT_EQ(destino_del_navegador(e.app, "dup.bin"), rutas[1]);

    // Al salir, de las que no acabaron se borra el vacío que sigue siendo nuestro; el que el
    // motor ya reemplazó se queda.
    std::ofstream(dir / "motor") << "del motor";
    std::filesystem::rename(dir / "motor", rutas[3]);
    limpiar_del_navegador_al_salir(e.app);
    EXPECT_FALSE(std::filesystem::exists(rutas[1]));
    EXPECT_FALSE(std::filesystem::exists(rutas[4]));
    EXPECT_EQ(e.leer("dup (4).bin"), "del motor");
}

// Lo que la vista baja por su cuenta: del documento principal sin más; de otro marco, solo con
// gesto; y nunca más de las que caben a la vez ni en un minuto (contando las de todo marco).
TEST(DescargasGestor, LimiteDelNavegador) {
    using plataforma::Marco;
    falsa::RelojFalso reloj;
    LimiteDelNavegador limite;
    auto decidir = [&](Marco marco, bool gesto) {
        return limite.decidir({marco, gesto}, reloj.ahora());
    };
    EXPECT_EQ(decidir(Marco::Ajeno, false), DecisionInicio::AjenaSinGesto);
    EXPECT_EQ(decidir(Marco::Desconocido, false), DecisionInicio::AjenaSinGesto);
    EXPECT_EQ(decidir(Marco::Principal, false), DecisionInicio::Empezar);
    EXPECT_EQ(decidir(Marco::Ajeno, true), DecisionInicio::Empezar);
    EXPECT_EQ(decidir(Marco::Desconocido, true), DecisionInicio::Empezar);
    std::size_t empezadas = 3;
    for (; empezadas < max_del_navegador_a_la_vez; ++empezadas)
        EXPECT_EQ(decidir(Marco::Principal, false), DecisionInicio::Empezar) << empezadas;
    EXPECT_EQ(decidir(Marco::Principal, true), DecisionInicio::DemasiadasALaVez);
    EXPECT_EQ(decidir(Marco::Ajeno, true), DecisionInicio::DemasiadasALaVez);
    // Cada una que acaba deja sitio a otra, hasta las del minuto (la última, 30 s después).
    for (; empezadas + 1 < max_del_navegador_por_minuto; ++empezadas) {
        limite.terminada();
        EXPECT_EQ(decidir(Marco::Principal, false), DecisionInicio::Empezar) << empezadas;
    }
    reloj.avanzar(30s);
    limite.terminada();
    EXPECT_EQ(decidir(Marco::Principal, false), DecisionInicio::Empezar);
    limite.terminada();
    EXPECT_EQ(decidir(Marco::Principal, false), DecisionInicio::DemasiadasPorMinuto);
    reloj.avanzar(29s);
    EXPECT_EQ(decidir(Marco::Ajeno, true), DecisionInicio::DemasiadasPorMinuto);
    reloj.avanzar(1s); // salen del minuto todas menos la última
    EXPECT_EQ(decidir(Marco::Ajeno, true), DecisionInicio::Empezar);
    EXPECT_EQ(decidir(Marco::Ajeno, false), DecisionInicio::AjenaSinGesto);
}

// Por los manejadores de la aplicación: el rechazo queda en el registro, y el final de una
// descarga que empezó deja sitio a otra.
TEST(DescargasGestor, InicioDelNavegadorRegistraElRechazo) {
    Escena e;
    prueba::CapturaRegistro captura;
    EXPECT_FALSE(inicio_descarga_del_navegador(e.app, "https://ajeno.example/f.desktop",
                                               {plataforma::Marco::Ajeno, false}));
    for (std::size_t i = 0; i < max_del_navegador_a_la_vez; ++i)
        EXPECT_TRUE(inicio_descarga_del_navegador(e.app, "https://x/a",
                                                  {plataforma::Marco::Principal, false}));
    EXPECT_FALSE(
        inicio_descarga_del_navegador(e.app, "https://x/b", {plataforma::Marco::Principal, false}));
    fin_descarga_del_navegador(e.app, "https://x/a", std::nullopt, false);
    EXPECT_TRUE(
        inicio_descarga_del_navegador(e.app, "https://x/b", {plataforma::Marco::Principal, false}));
    EXPECT_EQ(captura.avisos(),
              (std::vector<std::string>{
                  "descarga rechazada: de un marco que no es el principal, sin gesto del usuario: "
                  "https://ajeno.example/f.desktop",
                  "descarga rechazada: demasiadas a la vez: https://x/b"}));
}

} // namespace
} // namespace tinda::descargas
