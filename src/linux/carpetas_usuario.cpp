#include "linux/carpetas_usuario.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace tinda {

std::optional<std::filesystem::path> leer_user_dirs(std::string_view texto,
                                                    const std::filesystem::path& personal) {
    std::optional<std::filesystem::path> r;
    std::size_t pos = 0;
    while (pos <= texto.size()) {
        auto fin = texto.find('\n', pos);
        if (fin == std::string_view::npos)
            fin = texto.size();
        std::string_view linea = texto.substr(pos, fin - pos);
        pos = fin + 1;
        while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t'))
            linea.remove_prefix(1);
        constexpr std::string_view clave = "XDG_DOWNLOAD_DIR";
        if (linea.substr(0, clave.size()) != clave)
            continue;
        linea.remove_prefix(clave.size());
        while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t'))
            linea.remove_prefix(1);
        if (linea.empty() || linea.front() != '=')
            continue;
        linea.remove_prefix(1);
        while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t'))
            linea.remove_prefix(1);
        if (linea.empty() || linea.front() != '"')
            continue;
        linea.remove_prefix(1);
        // Hasta la comilla de cierre, con los escapes de shell que escribe xdg-user-dirs.
        std::string valor;
        bool cerrada = false;
        for (std::size_t i = 0; i < linea.size(); ++i) {
            if (linea[i] == '\\' && i + 1 < linea.size()) {
                valor.push_back(linea[++i]);
            } else if (linea[i] == '"') {
                cerrada = true;
                break;
            } else {
                valor.push_back(linea[i]);
            }
        }
        // Un NUL no cabe en una ruta: la línea está dañada y no cuenta.
        if (!cerrada || valor.find('\0') != std::string::npos)
            continue;
        constexpr std::string_view home = "$HOME";
        if (valor.rfind(home, 0) == 0 &&
            (valor.size() == home.size() || valor[home.size()] == '/')) {
            std::string resto = valor.substr(home.size());
            while (!resto.empty() && resto.front() == '/')
                resto.erase(0, 1);
            r = resto.empty() ? personal : personal / resto;
        } else if (!valor.empty() && valor.front() == '/') {
            r = std::filesystem::path(valor);
        }
    }
    return r;
}

Resultado<std::filesystem::path> carpeta_descargas_xdg(const LectorEntorno& entorno) {
    auto personal = carpeta_personal(entorno);
    if (!personal)
        return fallo("no se encontró la carpeta personal");
    if (auto config = carpeta_xdg(entorno, "XDG_CONFIG_HOME", ".config")) {
        std::ifstream f(*config / "user-dirs.dirs", std::ios::binary);
        if (f) {
            std::ostringstream o;
            o << f.rdbuf();
            if (auto r = leer_user_dirs(o.str(), *personal))
                return *r;
        }
    }
    return *personal / "Downloads";
}

} // namespace tinda
