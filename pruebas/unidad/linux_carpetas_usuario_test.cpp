#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "carpeta_temporal.hpp"
#include "linux/carpetas_usuario.hpp"

namespace tinda {
namespace {

TEST(UserDirs, LeerUserDirs) {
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

} // namespace
} // namespace tinda
