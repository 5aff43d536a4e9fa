/*
 * Follows files delivered to the window until the web page reads them. First come the filters:
 * which document may receive, which lines of a list are local paths, and which paths can be
 * opened. Entregas then keeps the files under a ticket, and the page takes them one by one with
 * requests that must match the origin and window of the delivery. Time is passed in by each test,
 * so expiry is checked without waiting. The last test covers the data that announces the files to
 * the page.
 */
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "carpeta_temporal.hpp"
#include "nucleo/plataforma/entregas.hpp"

namespace tinda::plataforma {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Solo el marco principal del origen web recibe archivos (esquema, host y puerto).
TEST(Entregas, OrigenQueRecibe) {
    // The path /app/ plays no part in the comparison: a document under /sala/1 matches too, and
    // the result is the bare origin without path, query or fragment.
    const auto web = *Url::analizar("https://chat.example:8443/app/");
    struct Caso {
        const char* documento;
        std::optional<std::string> origen;
    };
    const Caso casos[] = {
        {"https://chat.example:8443/sala/1?x#y", "https://chat.example:8443"},
        {"https://chat.example/sala", std::nullopt},        // otro puerto
        {"http://chat.example:8443/", std::nullopt},        // otro esquema
        {"https://otro.example:8443/", std::nullopt},       // otro host
        {"tinda-app://localhost/index.html", std::nullopt}, // la página de arranque
        {"about:blank", std::nullopt},
        {"data:text/html,hola", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(origen_que_recibe(c.documento, web), c.origen) << c.documento;
}

// Solo rutas locales: ni otros hosts ni otros esquemas; con sus escapes deshechos; un NUL
// escondido tira la línea entera.
TEST(Entregas, RutasDeLista) {
    struct Caso {
        const char* lista;
        std::vector<std::string> rutas;
        // In these rows it is true exactly when no local path comes out, and that includes the
        // empty list.
        bool solo_enlaces;
    };
    // Lines end in LF or CRLF, and one that is not a file URL, such as "copy" or a comment, is
    // skipped without spoiling the rest. The NUL row shows the same: a%00b is lost, but the next
    // line still yields its path.
    const Caso casos[] = {
        {"file:///tmp/a.txt\r\nfile:///home/u/con%20espacio.png\r\n",
         {"/tmp/a.txt", "/home/u/con espacio.png"},
         false},
        {"# comentario\nfile://localhost/tmp/b\n", {"/tmp/b"}, false},
        {"copy\nfile:///tmp/copiado\n", {"/tmp/copiado"}, false},
        {"file://otra-maquina/tmp/c\nhttps://example.com/x.png\n", {}, true},
        {"file:///tmp/a%00b\nfile:///tmp/%C3%B1", {"/tmp/\xC3\xB1"}, false},
        {"smb://servidor/x\nmailto:a@b.example\n", {}, true},
        {"", {}, true},
    };
    for (const auto& c : casos) {
        std::vector<std::string> rutas;
        for (const auto& r : rutas_de_lista(c.lista))
            rutas.push_back(r.string());
        EXPECT_EQ(rutas, c.rutas) << c.lista;
        EXPECT_EQ(lista_solo_de_enlaces(c.lista), c.solo_enlaces) << c.lista;
    }
    // 150 has to stay above max_archivos_entrega; with a higher limit nothing would be cut and the
    // sizes would differ.
    std::string muchas;
    for (int i = 0; i < 150; ++i)
        muchas += "file:///tmp/" + std::to_string(i) + "\n";
    EXPECT_EQ(rutas_de_lista(muchas).size(), max_archivos_entrega);
}

// Al soltar solo se abren archivos normales, sin seguir un enlace del último componente.
TEST(Entregas, AbrirSoloArchivosNormales) {
    prueba::CarpetaTemporal t;
    const auto archivo = t.ruta() / "nota.txt";
    std::ofstream(archivo) << "hola";
    // The link points to the good file, so it can only be refused for being a link, not for its
    // target.
    fs::create_symlink(archivo, t.ruta() / "enlace.txt");
    fs::create_directory(t.ruta() / "carpeta");
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever and the
    // test would hang instead of failing.
    ASSERT_EQ(::mkfifo((t.ruta() / "fifo").c_str(), 0600), 0);
    std::vector<std::pair<fs::path, std::string>> saltados;
    const auto abiertos = abrir_entregados({archivo, t.ruta() / "enlace.txt", t.ruta() / "carpeta",
                                            t.ruta() / "fifo", t.ruta() / "no-esta", "/dev/null"},
                                           saltados);
    ASSERT_EQ(abiertos.size(), 1u);
    EXPECT_EQ(abiertos[0].nombre, "nota.txt");
    EXPECT_EQ(abiertos[0].tamano, 4u);
    EXPECT_GE(abiertos[0].descriptor.fd(), 0);
    // A set, because the order of the skipped paths does not matter here. "null" is the file name
    // of /dev/null.
    std::set<std::string> fuera;
    for (const auto& [ruta, motivo] : saltados)
        fuera.insert(ruta.filename().string());
    EXPECT_EQ(fuera, (std::set<std::string>{"enlace.txt", "carpeta", "fifo", "no-esta", "null"}));
}

// The content travels in bytes and no descriptor is set, so the ticket tests need no files on
// disk.
ArchivoEntregado en_memoria(const std::string& nombre, const std::string& bytes) {
    ArchivoEntregado a;
    a.nombre = nombre;
    a.tipo = "text/plain";
    a.tamano = bytes.size();
    a.bytes = bytes;
    return a;
}

std::vector<ArchivoEntregado> dos_archivos() {
    std::vector<ArchivoEntregado> v;
    v.push_back(en_memoria("a.txt", "uno"));
    v.push_back(en_memoria("b.txt", "dos"));
    return v;
}

// Quién se lleva un archivo entregado: el origen y la ventana de la entrega, con GET, una vez,
// antes de que caduque.
TEST(Entregas, QuienLee) {
    const Reloj::Instante t0{};
    const std::string web = "https://chat.example";
    Entregas entregas;
    const auto ficha = entregas.conceder("principal", web, dos_archivos(), t0);
    EXPECT_EQ(ficha.size(), 32u);
    const auto ruta = "/" + ficha + "/0";
    struct Caso {
        const char* que;
        PeticionEntrega p;
        int estado;
    };
    // A wrong asker (method, origin or window) gets 403; a right asker with a wrong path gets 404.
    // The delivery holds indexes 0 and 1, so 2 is outside, and "0x" is refused whole instead of
    // being read as 0.
    const Caso casos[] = {
        {"sin Origin", {"GET", std::nullopt, "principal", ruta}, 403},
        {"Origin null", {"GET", "null", "principal", ruta}, 403},
        {"marco ajeno", {"GET", "https://anuncios.example", "principal", ruta}, 403},
        {"otro puerto", {"GET", "https://chat.example:444", "principal", ruta}, 403},
        {"otra ventana", {"GET", web, "secundaria", ruta}, 403},
        {"vista ajena", {"GET", web, "", ruta}, 403},
        {"POST", {"POST", web, "principal", ruta}, 403},
        {"otra ficha", {"GET", web, "principal", "/" + std::string(32, '0') + "/0"}, 404},
        {"índice fuera", {"GET", web, "principal", "/" + ficha + "/2"}, 404},
        {"índice raro", {"GET", web, "principal", "/" + ficha + "/0x"}, 404},
        {"sin índice", {"GET", web, "principal", "/" + ficha}, 404},
    };
    for (const auto& c : casos) {
        auto s = entregas.tomar(c.p, t0 + 1s);
        EXPECT_EQ(s.estado, c.estado) << c.que;
        EXPECT_FALSE(s.archivo) << c.que;
        EXPECT_FALSE(s.permitir_origen) << c.que;
    }
    // Ninguna negativa gastó el archivo; la buena se lo lleva y no hay segunda vez.
    auto bien = entregas.tomar({"GET", web, "principal", ruta}, t0 + 2s);
    ASSERT_EQ(bien.estado, 200);
    EXPECT_EQ(bien.archivo->bytes, "uno");
    EXPECT_EQ(bien.permitir_origen, web);
    EXPECT_EQ(entregas.tomar({"GET", web, "principal", ruta}, t0 + 2s).estado, 404);
    // Leído el último, la entrega entera se va.
    EXPECT_EQ(entregas.tomar({"GET", web + ":443", "principal", "/" + ficha + "/1"}, t0 + 2s)
                  .archivo->bytes,
              "dos");
    // The last read named the origin with ":443" and still matched, because that is the default
    // port of https; ":444" got a 403 above.
    EXPECT_EQ(entregas.vivas(), 0u);
}

// Una entrega no dura más que su plazo, y no se acumulan sin fin.
TEST(Entregas, Caducan) {
    const Reloj::Instante t0{};
    const std::string web = "https://chat.example";
    Entregas entregas;
    const auto ficha = entregas.conceder("principal", web, dos_archivos(), t0);
    // The end of the life is exclusive: at exactly t0 + vida_entrega the file is already gone, and
    // the delivery is no longer counted afterwards.
    EXPECT_EQ(
        entregas.tomar({"GET", web, "principal", "/" + ficha + "/0"}, t0 + vida_entrega).estado,
        404);
    EXPECT_EQ(entregas.vivas(), 0u);

    std::vector<std::string> fichas;
    // Each delivery is granted 1 ms after the previous one, so there is a clear oldest. Two more
    // than the limit push out the first two.
    for (std::size_t i = 0; i < max_entregas_vivas + 2; ++i)
        fichas.push_back(entregas.conceder("principal", web, dos_archivos(), t0 + i * 1ms));
    EXPECT_EQ(entregas.vivas(), max_entregas_vivas);
    EXPECT_EQ(std::set<std::string>(fichas.begin(), fichas.end()).size(), fichas.size());
    // Se fueron las más viejas.
    EXPECT_EQ(entregas.tomar({"GET", web, "principal", "/" + fichas[0] + "/0"}, t0 + 1s).estado,
              404);
    // The newest still answers at t0 + 1s, an age at which deliveries are alive in the test above,
    // so fichas[0] was lost to the limit and not to its age.
    EXPECT_EQ(entregas.tomar({"GET", web, "principal", "/" + fichas.back() + "/0"}, t0 + 1s).estado,
              200);
}

// Los nombres de archivo vienen de fuera: en el guion solo van como datos JSON en ASCII.
TEST(Entregas, DatosSinCodigo) {
    // Gathers what could break out of a script: a quote that closes the string, the U+2028 line
    // separator, a closing script tag and a byte that is not valid UTF-8.
    const std::string nombre = "\"); alert(1); //\xE2\x80\xA8</script>\xFF.txt";
    const auto datos = datos_entrega(FaseArrastre::Soltar, 10.5, 20, {{"u", nombre, "t", 3}});
    for (unsigned char c : datos)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << datos;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // turns into a normal test failure.
    const auto leido = nlohmann::json::parse(datos, nullptr, false);
    ASSERT_FALSE(leido.is_discarded());
    EXPECT_EQ(leido["fase"], "soltar");
    EXPECT_EQ(leido["x"], 10.5);
    // The first 16 bytes are the ASCII part, up to just before U+2028. The whole name could not
    // match, because the lone 0xFF byte has no JSON form that brings it back.
    EXPECT_EQ(leido["archivos"][0]["nombre"].get<std::string>().substr(0, 16),
              nombre.substr(0, 16));
    const auto guion = guion_entrega(datos);
    EXPECT_NE(guion.find("(" + datos + ");"), std::string::npos);
}

} // namespace
} // namespace tinda::plataforma
