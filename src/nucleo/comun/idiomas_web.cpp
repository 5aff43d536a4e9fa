/*
 * Turns the system's preferred languages into web tags and then into spelling dictionary names.
 * Each preference is validated and normalised first, so the later steps can rely on a lowercase
 * language, optionally followed by a hyphen and an uppercase or numeric region. The dictionary
 * choice walks the finished tag list, so its order follows the web order. The functions share no
 * state; each result depends on the arguments alone.
 */
#include "nucleo/comun/idiomas_web.hpp"

#include <algorithm>

namespace tinda {

namespace {

// ASCII only, whatever the locale. An empty view passes, so the caller must check the length as
// well.
bool letras(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool cifras(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string mayusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Without a hyphen, find gives npos and substr keeps the whole tag. The result points into the
// argument, which must outlive it.
std::string_view idioma_de(std::string_view etiqueta) {
    return etiqueta.substr(0, etiqueta.find('-'));
}

// La región habitual de cada idioma de la interfaz cuando nadie dice otra.
std::string_view region_habitual(std::string_view idioma) {
    if (idioma == "en")
        return "US";
    if (idioma == "pt")
        return "BR";
    return {};
}

} // namespace

std::string_view codigo_de_idioma(Idioma idioma) {
    switch (idioma) {
    case Idioma::en:
        return "en";
    case Idioma::pt:
        return "pt";
    case Idioma::fr:
        return "fr";
    case Idioma::de:
        return "de";
    case Idioma::es:
        break;
    }
    return "es";
}

std::optional<std::string> etiqueta_web(std::string_view preferido) {
    // Only the first separator splits: "pt_BR.UTF-8" leaves "BR.UTF-8" as its region, which is
    // rejected by its length.
    const auto separador = preferido.find_first_of("_-");
    const auto idioma = preferido.substr(0, separador);
    if (idioma.size() < 2 || idioma.size() > 3 || !letras(idioma))
        return std::nullopt;
    if (separador == std::string_view::npos)
        return minusculas(idioma);
    const auto region = preferido.substr(separador + 1);
    if (!((region.size() == 2 && letras(region)) || (region.size() == 3 && cifras(region))))
        return std::nullopt;
    return minusculas(idioma) + "-" + mayusculas(region);
}

std::vector<std::string> idiomas_para_la_web(Idioma interfaz,
                                             const std::vector<std::string>& preferidos) {
    std::vector<std::string> validos;
    for (const auto& p : preferidos)
        if (auto e = etiqueta_web(p))
            validos.push_back(std::move(*e));
    const std::string_view propio = codigo_de_idioma(interfaz);
    std::string primero(propio);
    // The first match wins: with pt as interface, "en_US", "pt_BR" gives "pt-BR", "en-US".
    for (const auto& e : validos)
        if (idioma_de(e) == propio) {
            primero = e;
            break;
        }
    std::vector<std::string> lista{primero};
    // Whole tags are compared, so "en" and "en-US" can both stay.
    for (auto& e : validos)
        if (std::find(lista.begin(), lista.end(), e) == lista.end())
            lista.push_back(std::move(e));
    return lista;
}

std::vector<std::string> diccionarios_ortografia(Idioma interfaz,
                                                 const std::vector<std::string>& preferidos,
                                                 const std::vector<std::string>& instalados) {
    auto hay = [&](const std::string& nombre) {
        return std::find(instalados.begin(), instalados.end(), nombre) != instalados.end();
    };
    std::vector<std::string> vistos;
    std::vector<std::string> elegidos;
    for (const auto& etiqueta : idiomas_para_la_web(interfaz, preferidos)) {
        const std::string idioma(idioma_de(etiqueta));
        if (std::find(vistos.begin(), vistos.end(), idioma) != vistos.end())
            continue;
        // Noted before searching, so a language's first tag alone sets the region tried: after
        // "es-MX", a later "es-ES" is skipped even if nothing was found.
        vistos.push_back(idioma);
        std::vector<std::string> candidatos;
        if (etiqueta.size() > idioma.size())
            candidatos.push_back(idioma + "_" + etiqueta.substr(idioma.size() + 1));
        candidatos.push_back(idioma);
        const auto habitual = region_habitual(idioma);
        candidatos.push_back(idioma + "_" +
                             (habitual.empty() ? mayusculas(idioma) : std::string(habitual)));
        // Candidate order is the priority: "de-AT" tries de_AT, de, then de_DE.
        auto elegido = std::find_if(candidatos.begin(), candidatos.end(), hay);
        if (elegido != candidatos.end()) {
            elegidos.push_back(*elegido);
        } else {
            // Cualquiera de ese idioma: el primero por orden alfabético, para que no dependa
            // del orden de la carpeta.
            std::optional<std::string> otro;
            for (const auto& i : instalados)
                if (i.starts_with(idioma + "_") && (!otro || i < *otro))
                    otro = i;
            if (otro)
                elegidos.push_back(*otro);
        }
        // Each turn adds at most one name, so equality is enough to stop at the limit. Languages
        // without a dictionary don't count towards it.
        if (elegidos.size() == max_diccionarios)
            break;
    }
    return elegidos;
}

} // namespace tinda
