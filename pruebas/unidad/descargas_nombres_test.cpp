#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <unistd.h>

#include "acceso_gestor.hpp"
#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/descargas/navegador.hpp"
#include "nucleo/descargas/nombres.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::descargas {
namespace {

void tocar(const std::filesystem::path& p) {
    std::ofstream(p) << "x";
}

TEST(DescargasNombres, NombreSeguro) {
    const std::pair<std::string, std::string> casos[] = {
        {"../../etc/passwd", "passwd"},
        {"  .bashrc", "bashrc"},
        {"a:b.txt", "a_b.txt"},
        {"...", "descarga"},
        {"", "descarga"},
        {"   ", "descarga"},
        {"C:\\fotos\\a.jpg", "a.jpg"},
        {"re:port.pdf", "re_port.pdf"},
        {"a\tb.txt", "a_b.txt"},
        {".hidden", "hidden"},
        {"a.", "a."},
        {"informe final.pdf", "informe final.pdf"},
        {"\xc2\x85x\xc2\x9f", "_x_"},                  // U+0085 y U+009F son controles
        {"\xe3\x80\x80 foto.jpg\xc2\xa0", "foto.jpg"}, // U+3000 y U+00A0 son blancos
        {"ñandú.png", "ñandú.png"},
        {"a\x7f"
         "b",
         "a_b"},
        {"dir/", "descarga"},
        // Tras quitar los puntos de delante no queda un blanco delante.
        {". a", "a"},
        {" . .\xc2\xa0.x ", "x"},
        // Lo mal formado es U+FFFD, nunca un blanco ni un punto: C0 A0 no es un espacio.
        {".\xc0\xa0"
         "a",
         "\xef\xbf\xbd\xef\xbf\xbd"
         "a"},
        {"a\xc0\xae", "a\xef\xbf\xbd\xef\xbf\xbd"},
        {"x\xff.bin", "x\xef\xbf\xbd.bin"},
        {"\xed\xa0\x80z", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"}, // sustituto UTF-16
        {"\xe3\x80", "\xef\xbf\xbd\xef\xbf\xbd"},                   // cortado
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& [entrada, salida] : casos)
        EXPECT_EQ(nombre_seguro(entrada), salida) << entrada;
}

// Lo que debe cumplir todo nombre seguro, y que una segunda pasada no lo cambie.
void comprobar_seguro(const std::string& entrada) {
    const auto n = nombre_seguro(entrada);
    ASSERT_FALSE(n.empty()) << entrada;
    EXPECT_TRUE(es_utf8_valido(n)) << entrada;
    EXPECT_EQ(n.find_first_of("/\\:"), std::string::npos) << entrada;
    EXPECT_NE(n.front(), '.') << entrada;
    // Blancos de los trozos de abajo que podrían quedar en un extremo.
    for (const std::string_view b : {" ", "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\xa8"}) {
        EXPECT_NE(n.rfind(b, 0), 0u) << entrada;
        EXPECT_FALSE(n.size() >= b.size() && n.compare(n.size() - b.size(), b.size(), b) == 0)
            << entrada;
    }
    for (std::size_t i = 0; i < n.size();) {
        const auto c = leer_utf8(n, i);
        EXPECT_FALSE(c.punto < 0x20 || (c.punto >= 0x7F && c.punto <= 0x9F)) << entrada;
        i += c.largo;
    }
    EXPECT_EQ(nombre_seguro(n), n) << entrada;
}

TEST(DescargasNombres, NombreSeguroEsEstable) {
    // Todas las combinaciones de hasta cuatro trozos difíciles...
    const std::vector<std::string> trozos = {".",
                                             " ",
                                             "a",
                                             "/",
                                             "\\",
                                             ":",
                                             "\t",
                                             "\x7f",
                                             "\xc2\x85",
                                             "\xc2\xa0",
                                             "\xc0\xa0",
                                             "\xc0\xae",
                                             "\xe0\x80\xae",
                                             "\xe3\x80\x80",
                                             "\xe2\x80\xa8",
                                             "\xe2\x80",
                                             "\xff",
                                             "\xed\xa0\x80",
                                             "\xf0\x9f\x98\x80",
                                             "\xf0\x9f"};
    std::vector<std::string> nivel = {""};
    for (int largo = 1; largo <= 4; ++largo) {
        std::vector<std::string> siguiente;
        for (const auto& base : nivel)
            for (const auto& t : trozos) {
                siguiente.push_back(base + t);
                comprobar_seguro(siguiente.back());
            }
        nivel = std::move(siguiente);
        if (::testing::Test::HasFailure())
            return;
    }
    // ...y bytes al azar (semilla fija: un fallo se repite).
    std::mt19937 azar(11);
    const std::string bytes_dificiles = " ./\\:\t\x80\xa0\xae\xbf\xc0\xc2\xe0\xe3\xed\xf0\xf4\xff"
                                        "a";
    for (int i = 0; i < 20000 && !::testing::Test::HasFailure(); ++i) {
        std::string s(azar() % 12, '\0');
        for (auto& c : s)
            c = azar() % 2 ? bytes_dificiles[azar() % bytes_dificiles.size()]
                           : static_cast<char>(azar() % 256);
        comprobar_seguro(s);
    }
}

TEST(DescargasNombres, DestinoLibreNumeraYReserva) {
    prueba::CarpetaTemporal tmp;
    const auto& c = tmp.ruta();
    Reservas r;
    // Sin nada en disco ni reservado, el nombre tal cual.
    EXPECT_EQ(destino_libre(c, "foto.jpg", r), c / "foto.jpg");
    // Dos a la vez con el mismo nombre, sin archivos aún: la reserva basta.
    EXPECT_EQ(destino_libre(c, "foto.jpg", r), c / "foto (1).jpg");
    EXPECT_EQ(r, (Reservas{c / "foto.jpg", c / "foto (1).jpg"}));

    // En disco y reservado se saltan igual.
    tocar(c / "informe.pdf");
    Reservas otra{c / "informe (1).pdf"};
    EXPECT_EQ(destino_libre(c, "informe.pdf", otra), c / "informe (2).pdf");

    const std::pair<std::string, std::string> numerados[] = {
        {"archive.tar.gz", "archive.tar (1).gz"},
        {"LEEME", "LEEME (1)"},
        {"a.", "a (1)."},
        {"hidden", "hidden (1)"},
    };
    for (const auto& [nombre, esperado] : numerados) {
        tocar(c / nombre_seguro(nombre));
        Reservas vacia;
        EXPECT_EQ(destino_libre(c, nombre, vacia), c / esperado) << nombre;
    }
    // Un enlace roto no cuenta como ocupado (stat sigue el enlace).
    std::filesystem::create_symlink(c / "no-existe", c / "roto.txt");
    Reservas vacia;
    EXPECT_FALSE(ocupado(c / "roto.txt", vacia));

    // El nombre y su parcial se eligen juntos: lo que haya en el del parcial (un archivo del
    // usuario, un enlace, aunque esté roto) ocupa el nombre.
    tocar(c / "nota.txt.tindadescarga");
    std::filesystem::create_symlink(c / "no-existe", c / "informe.bin.tindadescarga");
    tocar(c / "x.bin");
    tocar(c / "x (1).bin.tindadescarga");
    const std::pair<std::string, std::string> con_parcial[] = {
        {"nota.txt", "nota (1).txt"},
        {"informe.bin", "informe (1).bin"},
        {"x.bin", "x (2).bin"},
    };
    for (const auto& [nombre, esperado] : con_parcial)
        EXPECT_EQ(destino_libre(c, nombre, vacia), c / esperado) << nombre;
}

TEST(DescargasNombres, NombresLargosSeRecortan) {
    const std::string kanji = "\xe5\xa0\xb1\xe5\x91\x8a\xe6\x9b\xb8"; // 報告書, 9 bytes
    std::string largo;
    for (int i = 0; i < 100; ++i)
        largo += kanji;
    struct Caso {
        std::string nombre;
        std::size_t limite;
        std::string tallo, extension;
    };
    const Caso casos[] = {
        {"informe.pdf", 255, "informe", ".pdf"},
        // 255 - " (9999)" - ".tindadescarga" - ".pdf" = 230 bytes: 76 caracteres de 3.
        {largo + ".pdf", 255, largo.substr(0, 228), ".pdf"},
        // Justo cabe: no se toca.
        {std::string(255 - 21 - 4, 'a') + ".pdf", 255, std::string(230, 'a'), ".pdf"},
        {std::string(231, 'a') + ".pdf", 255, std::string(230, 'a'), ".pdf"},
        {"archive.tar.gz", 30, "archiv", ".gz"},
        // El corte no deja un blanco al final.
        {"abcdefghijklmno pqrs.gz", 40, "abcdefghijklmno", ".gz"},
        {std::string(18, 'x') + " " + std::string(20, 'y'), 40, std::string(18, 'x'), ""},
        {"\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1.txt", 30,
         "\xc3\xb1\xc3\xb1", ".txt"},
        // Una extensión que no deja sitio al tallo no se conserva.
        {"a." + std::string(30, 'x'), 40, "a." + std::string(17, 'x'), ""},
        // Límite absurdo: al menos un carácter.
        {"\xc3\xb1"
         "and\xc3\xba.txt",
         10, "\xc3\xb1", ""},
    };
    for (const auto& c : casos) {
        const auto r = partir_nombre(c.nombre, c.limite);
        EXPECT_EQ(r.tallo, c.tallo) << c.nombre << " " << c.limite;
        EXPECT_EQ(r.extension, c.extension) << c.nombre << " " << c.limite;
    }

    // En una carpeta de verdad: el nombre, su parcial y sus números caben, con la extensión.
    prueba::CarpetaTemporal tmp;
    const auto& dir = tmp.ruta();
    const auto limite = static_cast<std::size_t>(::pathconf(dir.c_str(), _PC_NAME_MAX));
    Reservas r;
    const auto primero = destino_libre(dir, largo + ".pdf", r);
    const auto nombre = primero.filename().string();
    EXPECT_EQ(nombre, largo.substr(0, 228) + ".pdf");
    EXPECT_EQ(nombre_seguro(nombre), nombre);
    tocar(primero);
    tocar(ruta_parcial(primero));
    const auto segundo = destino_libre(dir, largo + ".pdf", r);
    EXPECT_EQ(segundo.filename().string(), largo.substr(0, 228) + " (1).pdf");
    tocar(ruta_parcial(segundo)); // crear el parcial más largo no falla por el nombre
    // Con los 9999 tomados, el número del proceso recorta más el tallo.
    for (int i = 2; i <= 9999; ++i)
        r.insert(dir / (largo.substr(0, 228) + " (" + std::to_string(i) + ").pdf"));
    for (int k = 0; k < 2; ++k) {
        const auto ultimo = destino_libre(dir, largo + ".pdf", r);
        const auto n = ultimo.filename().string();
        EXPECT_LE(n.size() + sufijo_parcial.size(), limite) << n;
        EXPECT_TRUE(es_utf8_valido(n)) << n;
        EXPECT_NE(n.find(" (" + std::to_string(getpid())), std::string::npos) << n;
        EXPECT_EQ(n.substr(n.size() - 4), ".pdf");
    }
}

TEST(DescargasNombres, TrasLos9999ElNumeroDelProcesoTampocoPisa) {
    prueba::CarpetaTemporal tmp;
    const auto& c = tmp.ruta();
    Reservas r{c / "x.bin"};
    for (int i = 1; i <= 9999; ++i)
        r.insert(c / ("x (" + std::to_string(i) + ").bin"));
    const std::string pid = std::to_string(getpid());
    // Con un número de proceso pequeño, su nombre es uno de los 9999 ya tomados.
    if (getpid() > 9999) {
        EXPECT_EQ(destino_libre(c, "x.bin", r), c / ("x (" + pid + ").bin"));
    }
    // Tampoco el nombre del proceso se pisa si está tomado.
    EXPECT_EQ(destino_libre(c, "x.bin", r), c / ("x (" + pid + "-1).bin"));
    EXPECT_EQ(destino_libre(c, "x.bin", r), c / ("x (" + pid + "-2).bin"));
}

TEST(DescargasNombres, Parcial) {
    EXPECT_EQ(ruta_parcial("/h/Downloads/foto (1).jpg"),
              std::filesystem::path("/h/Downloads/foto (1).jpg.tindadescarga"));
}

// El parcial se crea sin abrir lo que ya esté en su nombre, y solo se borra si sigue siendo el
// archivo que se creó.
TEST(DescargasNombres, ParcialPropio) {
    prueba::CarpetaTemporal tmp;
    const auto& c = tmp.ruta();
    const auto p = c / "a.bin.tindadescarga";
    const auto creado = crear_parcial(p);
    ASSERT_GE(creado.fd, 0);
    ::close(creado.fd);
    EXPECT_EQ(crear_parcial(p).error, EEXIST);

    tocar(c / "fuera.txt");
    std::filesystem::create_symlink(c / "fuera.txt", c / "enlace.tindadescarga");
    std::filesystem::create_symlink(c / "no-existe", c / "roto.tindadescarga");
    EXPECT_EQ(crear_parcial(c / "enlace.tindadescarga").error, EEXIST);
    EXPECT_EQ(crear_parcial(c / "roto.tindadescarga").error, EEXIST);
    EXPECT_FALSE(std::filesystem::exists(c / "no-existe"));
    EXPECT_EQ(std::filesystem::file_size(c / "fuera.txt"), 1u);

    // Un enlace o un archivo que ocupa ahora su nombre no se borran.
    EXPECT_EQ(borrar_si_es(c / "enlace.tindadescarga", creado.identidad).tipo, Borrado::ajeno);
    EXPECT_TRUE(std::filesystem::is_symlink(c / "enlace.tindadescarga"));
    tocar(c / "otro");
    std::filesystem::rename(c / "otro", c / "b.tindadescarga");
    EXPECT_EQ(borrar_si_es(c / "b.tindadescarga", creado.identidad).tipo, Borrado::ajeno);
    EXPECT_TRUE(std::filesystem::exists(c / "b.tindadescarga"));
    // El suyo sí, una vez.
    EXPECT_EQ(borrar_si_es(p, creado.identidad).tipo, Borrado::borrado);
    EXPECT_FALSE(std::filesystem::exists(p));
    EXPECT_EQ(borrar_si_es(p, creado.identidad).tipo, Borrado::no_estaba);
}

TEST(DescargasNombres, RenombrarNoReemplaza) {
    prueba::CarpetaTemporal tmp;
    const auto& c = tmp.ruta();
    std::ofstream(c / "a") << "nuevo";
    std::ofstream(c / "b") << "viejo";
    EXPECT_EQ(renombrar_sin_reemplazar(c / "a", c / "b"), EEXIST);
    EXPECT_TRUE(std::filesystem::exists(c / "a"));
    std::ifstream f(c / "b");
    std::string contenido;
    f >> contenido;
    EXPECT_EQ(contenido, "viejo");
    EXPECT_EQ(renombrar_sin_reemplazar(c / "a", c / "c"), 0);
    EXPECT_FALSE(std::filesystem::exists(c / "a"));
    EXPECT_TRUE(std::filesystem::exists(c / "c"));
}

// Las descargas que la vista empieza sola: mismos nombres seguros, nada pisado, ni lo que hay
// en disco ni lo reservado por la lista; cada destino queda reservado y creado vacío.
TEST(DescargasNombres, DelNavegador) {
    prueba::CarpetaTemporal tmp;
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app(entorno);
    app.descargas = tmp.ruta();
    tocar(tmp.ruta() / "informe final.pdf");
    auto g = std::make_shared<GestorDescargas>(app, nullptr);
    app.estado().registrar(g);
    AccesoPruebasGestor::reservados(*g).bloquear()->insert(tmp.ruta() / "reservado.txt");
    const std::pair<std::string, std::string> casos[] = {
        {"informe final.pdf", "informe final (1).pdf"},
        {"../../etc/passwd", "passwd"},
        {"/tmp/", "descarga"},
        {"mal\xff.bin", "descarga (1)"},
        {"", "descarga (2)"},
        {"reservado.txt", "reservado (1).txt"},
    };
    for (const auto& [propuesto, esperado] : casos) {
        EXPECT_EQ(destino_del_navegador(app, propuesto), tmp.ruta() / esperado) << propuesto;
        EXPECT_EQ(std::filesystem::file_size(tmp.ruta() / esperado), 0u) << esperado;
    }
    EXPECT_EQ(AccesoPruebasGestor::reservados(*g).bloquear()->size(), 1u + std::size(casos));

    prueba::CapturaRegistro captura;
    app.descargas.reset();
    EXPECT_EQ(destino_del_navegador(app, "a.pdf"), std::nullopt);
    ASSERT_EQ(captura.avisos().size(), 1u);
    EXPECT_EQ(captura.avisos()[0].rfind("sin carpeta de descargas: ", 0), 0u);
}

TEST(DescargasNombres, FinDelNavegadorAvisaSiempre) {
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app(entorno);
    struct Caso {
        std::string url;
        std::optional<std::filesystem::path> ruta;
        bool ok;
        std::string linea, nombre;
    };
    const Caso casos[] = {
        {"https://x/d?id=1", "/home/u/Descargas/a b.pdf", true,
         "descarga terminada → \"/home/u/Descargas/a b.pdf\"", "a b.pdf"},
        {"https://x/carpeta/informe.pdf", std::nullopt, false, "descarga fallida → None",
         "informe.pdf"},
        {"blob:https://x/1234", std::nullopt, false, "descarga fallida → None", ""},
    };
    for (const auto& c : casos) {
        prueba::CapturaRegistro captura;
        app.avisos_falsos.publicados.clear();
        fin_descarga_del_navegador(app, c.url, c.ruta, c.ok);
        bool registrada = false;
        for (const auto& l : captura.lineas())
            registrada = registrada || (l.nivel == "info" && l.mensaje == c.linea);
        EXPECT_TRUE(registrada) << c.linea;
        ASSERT_EQ(app.avisos_falsos.publicados.size(), 1u) << c.url;
        const auto& aviso = app.avisos_falsos.publicados[0];
        EXPECT_NE(aviso.cuerpo.find(c.nombre), std::string::npos) << aviso.cuerpo;
        EXPECT_FALSE(aviso.sonido);
    }
}

} // namespace
} // namespace tinda::descargas
