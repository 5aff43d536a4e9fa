/*
 * Checks how the downloads folder is worked out from the text of user-dirs.dirs and from the
 * environment. The parser leer_user_dirs is given literal text and a home path, while
 * carpeta_descargas_xdg is given an environment reader backed by a map, with real files under a
 * temporary folder. The environment tests set HOME and, where a configuration file is wanted,
 * XDG_CONFIG_HOME, and then compare the folder returned. The last test also counts the warnings,
 * since falling back to Downloads has to be reported while a usable value has to stay silent.
 */
#include <fstream>
#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "linux/carpetas_usuario.hpp"

namespace tinda {
namespace {

TEST(UserDirs, LeerUserDirs) {
    const std::filesystem::path home = "/home/ana";
    // Pairs of file text and expected folder; nullopt means no usable line was found. A later
    // valid line replaces an earlier one, so /a then /b gives /b. In the NUL case the explicit
    // length of 46 (22 bytes for the first line, 24 for the second) keeps the text after the NUL,
    // which a plain C string would cut off.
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
        // Un NUL cortaría la ruta al usarla: la línea no cuenta, vale la anterior.
        {std::string("XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\0c\"\n", 46),
         std::filesystem::path("/a")},
        {"", std::nullopt},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(leer_user_dirs(texto, home), esperado) << texto;
}

TEST(UserDirs, CarpetaDescargasDelEntorno) {
    prueba::CarpetaTemporal tmp;
    std::map<std::string, std::string> vars{{"HOME", tmp.ruta().string()}};
    // Captures vars by reference, so the XDG_CONFIG_HOME added further down is seen by the same
    // reader without building another.
    LectorEntorno entorno = [&](const char* n) -> std::optional<std::string> {
        auto it = vars.find(n);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
    // HOME is the only variable so far and no user-dirs.dirs has been written, so the default name
    // under HOME is expected.
    EXPECT_EQ(*carpeta_descargas_xdg(entorno), tmp.ruta() / "Downloads");
    std::filesystem::create_directories(tmp.ruta() / "cfg");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next lookup reads it.
    std::ofstream(tmp.ruta() / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Baixades\"\n";
    vars["XDG_CONFIG_HOME"] = (tmp.ruta() / "cfg").string();
    EXPECT_EQ(*carpeta_descargas_xdg(entorno), tmp.ruta() / "Baixades");
}

// user-dirs.dirs se lee en cada descarga: uno que no es un archivo normal y pequeño (una FIFO
// esperaba para siempre; un enlace a /dev/zero se leía sin fin) o una carpeta de descargas que
// no es una carpeta dan ~/Downloads con un aviso. Un enlace a un archivo normal se sigue.
TEST(UserDirs, ArchivoDanadoOCarpetaQueNoLoEs) {
    namespace fs = std::filesystem;
    using Preparar = void (*)(const fs::path& archivo, const fs::path& home);
    struct Caso {
        const char* que;
        // A plain function pointer: the lambdas in the table must capture nothing, and get the
        // path of user-dirs.dirs and the home folder as arguments.
        Preparar preparar;
        const char* carpeta; // bajo HOME
        bool aviso;
    };
    // Being static, it can be used inside the lambdas of the table without a capture, which would
    // stop them converting to Preparar.
    static const auto linea = [](const fs::path& p, const std::string& destino) {
        std::ofstream(p, std::ios::binary) << "XDG_DOWNLOAD_DIR=\"" + destino + "\"\n";
    };
    const Caso casos[] = {
        {"fifo", [](const fs::path& a, const fs::path&) { ::mkfifo(a.c_str(), 0600); }, "Downloads",
         true},
        {"enlace a /dev/zero",
         [](const fs::path& a, const fs::path&) { fs::create_symlink("/dev/zero", a); },
         "Downloads", true},
        {"3 GiB",
         [](const fs::path& a, const fs::path&) {
             linea(a, "$HOME/Baixades");
             // The valid line stays at the start and the file just grows to 3 GiB, so it is the
             // size, not the content, that must lead to Downloads.
             fs::resize_file(a, 3ull << 30);
         },
         "Downloads", true},
        {"enlace a un archivo normal",
         [](const fs::path& a, const fs::path& home) {
             // The real file sits outside cfg under another name, so Baixades can only come from
             // following the link.
             linea(home / "dirs", "$HOME/Baixades");
             fs::create_symlink(home / "dirs", a);
         },
         "Baixades", false},
        {"descargas en /dev/zero",
         [](const fs::path& a, const fs::path&) { linea(a, "/dev/zero"); }, "Downloads", true},
        {"descargas en un archivo",
         [](const fs::path& a, const fs::path& home) {
             std::ofstream(home / "nota.txt") << "x";
             linea(a, "$HOME/nota.txt");
         },
         "Downloads", true},
        // Una que aún no existe vale: la crea el usuario o falla la descarga.
        {"descargas sin crear", [](const fs::path& a, const fs::path&) { linea(a, "$HOME/Nueva"); },
         "Nueva", false},
    };
    for (const auto& c : casos) {
        // A new folder for each case, so the FIFO, links and files of one case cannot affect the
        // next.
        prueba::CarpetaTemporal tmp;
        const auto cfg = tmp.ruta() / "cfg";
        fs::create_directories(cfg);
        c.preparar(cfg / "user-dirs.dirs", tmp.ruta());
        const std::map<std::string, std::string> vars{{"HOME", tmp.ruta().string()},
                                                      {"XDG_CONFIG_HOME", cfg.string()}};
        LectorEntorno entorno = [&](const char* n) -> std::optional<std::string> {
            auto it = vars.find(n);
            if (it == vars.end())
                return std::nullopt;
            return it->second;
        };
        prueba::CapturaRegistro cap;
        const auto carpeta = carpeta_descargas_xdg(entorno);
        // Stops here if there is no folder, because the next line dereferences the optional.
        ASSERT_TRUE(carpeta) << c.que;
        EXPECT_EQ(*carpeta, tmp.ruta() / c.carpeta) << c.que;
        EXPECT_EQ(cap.avisos().size(), c.aviso ? 1u : 0u) << c.que;
    }
}

} // namespace
} // namespace tinda
