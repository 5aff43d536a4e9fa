/*
 * Reads language preferences from the locale variables and looks for spelling dictionaries on
 * disk. idiomas_preferidos collects candidates in priority order, cleaned by the helpers, and
 * idioma_del_sistema passes that list to idioma_de_preferidos. diccionarios_instalados works apart
 * from them, listing folders and keeping well-formed names. Unset variables and unreadable folders
 * add nothing instead of failing.
 */
#include "linux/idiomas.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "nucleo/comun/idiomas_web.hpp"

namespace tinda {

namespace {

// La forma del entorno es idioma[_TERRITORIO][.codeset][@modificador]; los dos sufijos se
// quitan antes de aplicar la regla del código.
std::string_view sin_sufijos(std::string_view valor) {
    // When the mark is absent find gives npos and substr keeps everything. "ca_ES.UTF-8@valencia"
    // becomes "ca_ES.UTF-8" here and "ca_ES" on the next line.
    valor = valor.substr(0, valor.find('@'));
    return valor.substr(0, valor.find('.'));
}

void anadir_si_sirve(std::vector<std::string>& lista, std::string_view valor) {
    // Suffixes go first so that "C.UTF-8" is recognised as "C" and skipped.
    const auto codigo = sin_sufijos(valor);
    if (codigo.empty() || codigo == "C" || codigo == "POSIX")
        return;
    lista.emplace_back(codigo);
}

} // namespace

std::vector<std::string> idiomas_preferidos(const LectorEntorno& entorno) {
    std::vector<std::string> lista;
    if (auto language = entorno("LANGUAGE")) {
        std::string_view resto = *language;
        while (true) {
            const auto dos_puntos = resto.find(':');
            // "es_MX::en" yields "es_MX", an empty piece that the helper drops, and "en"; the last
            // piece has no colon and ends the loop.
            anadir_si_sirve(lista, resto.substr(0, dos_puntos));
            if (dos_puntos == std::string_view::npos)
                break;
            resto.remove_prefix(dos_puntos + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto valor = entorno(variable))
            anadir_si_sirve(lista, *valor);
    }
    return lista;
}

Idioma idioma_del_sistema(const LectorEntorno& entorno) {
    return idioma_de_preferidos(idiomas_preferidos(entorno));
}

std::vector<std::string>
diccionarios_instalados(const LectorEntorno& entorno,
                        const std::vector<std::filesystem::path>& del_sistema) {
    std::vector<std::filesystem::path> carpetas;
    if (auto config = carpeta_xdg(entorno, "XDG_CONFIG_HOME", ".config"))
        carpetas.push_back(*config / "enchant" / "hunspell");
    carpetas.insert(carpetas.end(), del_sistema.begin(), del_sistema.end());
    std::vector<std::string> nombres;
    for (const auto& carpeta : carpetas) {
        std::error_code error;
        // The error-code overloads keep a bad folder from throwing: an error ends this folder
        // only, and names already found are kept.
        for (std::filesystem::directory_iterator it(carpeta, error), fin; !error && it != fin;
             it.increment(error)) {
            const auto& ruta = it->path();
            if (ruta.extension() != ".dic")
                continue;
            std::string nombre = ruta.stem().string();
            // Solo idioma[_REGIÓN]: las variantes ("de_DE_frami") llegan también por su enlace
            // con el nombre corto.
            auto etiqueta = etiqueta_web(nombre);
            if (!etiqueta)
                continue;
            // With hyphens turned into underscores the tag can be compared with the file name, so
            // a file whose name has a hyphen never matches.
            std::replace(etiqueta->begin(), etiqueta->end(), '-', '_');
            std::error_code e;
            auto afijos = ruta;
            afijos.replace_extension(".aff");
            if (*etiqueta == nombre && std::filesystem::is_regular_file(ruta, e) &&
                std::filesystem::is_regular_file(afijos, e))
                nombres.push_back(std::move(nombre));
        }
    }
    // unique only drops adjacent repeats, so the sort must come first; a dictionary found in two
    // folders is then listed once.
    std::sort(nombres.begin(), nombres.end());
    nombres.erase(std::unique(nombres.begin(), nombres.end()), nombres.end());
    return nombres;
}

} // namespace tinda
