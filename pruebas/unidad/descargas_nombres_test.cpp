#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <unistd.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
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
    };
    for (const auto& [entrada, salida] : casos)
        EXPECT_EQ(nombre_seguro(entrada), salida) << entrada;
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

TEST(DescargasNombres, UserDirs) {
    const std::filesystem::path home = "/home/ana";
    const std::pair<std::string, std::optional<std::filesystem::path>> casos[] = {
        {"# comentario\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", home / "Descargas"},
        {"XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n  XDG_DOWNLOAD_DIR=\"/datos/bajadas\"",
         std::filesystem::path("/datos/bajadas")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Mis \\\"cosas\\\"\"\n", home / "Mis \"cosas\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
        {"XDG_DOWNLOAD_DIR=\"relativa/x\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/a\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/sin cierre\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/no\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", std::filesystem::path("/b")},
        {"", std::nullopt},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(leer_user_dirs(texto, home), esperado) << texto;
}

TEST(DescargasNombres, CarpetaDescargasDelEntorno) {
    prueba::CarpetaTemporal tmp;
    std::map<std::string, std::string> vars{{"HOME", tmp.ruta().string()}};
    LectorEntorno entorno = [&](const char* n) -> std::optional<std::string> {
        auto it = vars.find(n);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(*carpeta_descargas_xdg(entorno), tmp.ruta() / "Downloads");
    std::filesystem::create_directories(tmp.ruta() / "cfg");
    std::ofstream(tmp.ruta() / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Baixades\"\n";
    vars["XDG_CONFIG_HOME"] = (tmp.ruta() / "cfg").string();
    EXPECT_EQ(*carpeta_descargas_xdg(entorno), tmp.ruta() / "Baixades");
}

// Las descargas que la vista empieza sola: mismos nombres seguros, nada pisado, y las
// reservas de la lista ni se miran ni se tocan.
TEST(DescargasNombres, DelNavegador) {
    prueba::CarpetaTemporal tmp;
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app(entorno);
    app.descargas = tmp.ruta();
    tocar(tmp.ruta() / "informe final.pdf");
    GestorDescargas g(app, nullptr);
    g.reservados.bloquear()->insert(tmp.ruta() / "reservado.txt");
    const std::pair<std::string, std::string> casos[] = {
        {"informe final.pdf", "informe final (1).pdf"},
        {"../../etc/passwd", "passwd"},
        {"/tmp/", "descarga"},
        {"mal\xff.bin", "descarga"},
        {"", "descarga"},
        {"reservado.txt", "reservado.txt"},
    };
    for (const auto& [propuesto, esperado] : casos)
        EXPECT_EQ(destino_del_navegador(app, propuesto), tmp.ruta() / esperado) << propuesto;
    EXPECT_EQ(g.reservados.bloquear()->size(), 1u);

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
