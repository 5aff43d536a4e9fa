/*
 * Checks which languages are taken from the locale variables and which spelling dictionaries are
 * found on disk. The language cases feed one map of variables to both idiomas_preferidos, which
 * gives the ordered list, and idioma_del_sistema, which gives the single interface language. The
 * dictionary test builds a user folder and a system folder in a temporary directory and passes the
 * system ones explicitly, so the dictionaries of the machine play no part.
 */
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carpeta_temporal.hpp"
#include "entorno_prueba.hpp"
#include "linux/idiomas.hpp"

namespace tinda {
namespace {

using prueba::entorno;

TEST(Idiomas, EntornoPorPrecedencia) {
    struct Caso {
        std::map<std::string, std::string> vars;
        std::vector<std::string> lista;
        Idioma idioma;
    };
    // The order is LANGUAGE, LC_ALL, LC_MESSAGES, LANG. With LANGUAGE=de:en, LC_ALL=en_US and
    // LANG=fr_FR the list is de, en, en_US, fr_FR. Codeset and modifier are cut, so
    // de_DE.UTF-8@euro gives de_DE. With nothing usable, or a first language without a translation
    // such as sr_RS, the interface language is es.
    const Caso casos[] = {
        {{}, {}, Idioma::es},
        {{{"LANG", "fr_FR.UTF-8"}}, {"fr_FR"}, Idioma::fr},
        {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "pt_BR.UTF-8"}}, {"pt_BR", "fr_FR"}, Idioma::pt},
        {{{"LANG", "fr_FR"}, {"LC_MESSAGES", "pt_BR"}, {"LC_ALL", "en_US"}},
         {"en_US", "pt_BR", "fr_FR"},
         Idioma::en},
        {{{"LANG", "fr_FR"}, {"LC_ALL", "en_US"}, {"LANGUAGE", "de:en"}},
         {"de", "en", "en_US", "fr_FR"},
         Idioma::de},
        // Vacíos, C y POSIX (con o sin codeset) no cuentan.
        {{{"LANGUAGE", ""}, {"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "de_AT.UTF-8"}},
         {"de_AT"},
         Idioma::de},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "pt_PT"}}, {"pt_PT"}, Idioma::pt},
        {{{"LANGUAGE", ":fr::en"}, {"LANG", "C"}}, {"fr", "en"}, Idioma::fr},
        {{{"LANGUAGE", "C:POSIX:C.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, {"en_GB"}, Idioma::en},
        {{{"LANG", "de_DE.UTF-8@euro"}}, {"de_DE"}, Idioma::de},
        {{{"LANG", "en.UTF-8"}}, {"en"}, Idioma::en},
        {{{"LANG", "sr_RS@latin"}}, {"sr_RS"}, Idioma::es},
        // El primero manda aunque no sea de los cinco.
        {{{"LANGUAGE", "it:fr"}}, {"it", "fr"}, Idioma::es},
        {{{"LANG", ".UTF-8"}}, {}, Idioma::es},
    };
    for (const auto& c : casos) {
        const auto lector = entorno(c.vars);
        EXPECT_EQ(idiomas_preferidos(lector), c.lista);
        EXPECT_EQ(idioma_del_sistema(lector), c.idioma);
    }
}

// Cuenta el .dic con su .aff, de la carpeta del usuario y de las del sistema, por su enlace
// también; nada más.
TEST(Idiomas, DiccionariosInstalados) {
    prueba::CarpetaTemporal tmp;
    namespace fs = std::filesystem;
    const auto usuario = tmp.ruta() / "config" / "enchant" / "hunspell";
    const auto sistema = tmp.ruta() / "hunspell";
    fs::create_directories(usuario);
    fs::create_directories(sistema);
    // The content is a dummy "x", so detection has to work from names and existence, not from a
    // valid dictionary.
    auto crear = [](const fs::path& ruta) { std::ofstream(ruta) << "x"; };
    for (const char* n : {"es_ES", "de_DE_frami", "en_US"}) {
        crear(sistema / (std::string(n) + ".dic"));
        crear(sistema / (std::string(n) + ".aff"));
    }
    // The targets are relative and resolve from the folder of the link. The result lists de_DE,
    // the name of the link, and not de_DE_frami, the name of the real file.
    fs::create_symlink("de_DE_frami.dic", sistema / "de_DE.dic");
    fs::create_symlink("de_DE_frami.aff", sistema / "de_DE.aff");
    crear(sistema / "fr_FR.dic"); // sin .aff
    crear(sistema / "hyph_es.dic");
    crear(sistema / "README_es_ES.txt");
    // The .aff exists but the .dic link leads nowhere, so it_IT must not appear in the result.
    fs::create_symlink("no_existe.dic", sistema / "it_IT.dic");
    crear(sistema / "it_IT.aff");
    crear(usuario / "pt_BR.dic");
    crear(usuario / "pt_BR.aff");
    // en_US is in both folders and must come out once.
    crear(usuario / "en_US.dic");
    crear(usuario / "en_US.aff");

    const auto lector = prueba::entorno({{"XDG_CONFIG_HOME", (tmp.ruta() / "config").string()}});
    // A system folder that does not exist is skipped without an error, and the expected names are
    // sorted across both folders.
    EXPECT_EQ(diccionarios_instalados(lector, {sistema, tmp.ruta() / "no_hay"}),
              (std::vector<std::string>{"de_DE", "en_US", "es_ES", "pt_BR"}));
    EXPECT_EQ(diccionarios_instalados(prueba::entorno({}), {tmp.ruta() / "no_hay"}),
              std::vector<std::string>{});
}

} // namespace
} // namespace tinda
