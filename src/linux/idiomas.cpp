#include "linux/idiomas.hpp"

#include <string_view>

namespace tinda {

namespace {

// La forma del entorno es idioma[_TERRITORIO][.codeset][@modificador]; los dos sufijos se
// quitan antes de aplicar la regla del código.
std::string_view sin_sufijos(std::string_view valor) {
    valor = valor.substr(0, valor.find('@'));
    return valor.substr(0, valor.find('.'));
}

void anadir_si_sirve(std::vector<std::string>& lista, std::string_view valor) {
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

} // namespace tinda
