/*
 * Finds the user's download folder from the shell-style user-dirs.dirs file. carpeta_descargas_xdg
 * locates the home and configuration folders, reads the file under a size cap and hands the text
 * to leer_user_dirs, a parser that does no disk access. Once the home folder is known, whatever
 * goes wrong ends in the Downloads default, so a missing home is the only error a caller sees.
 */
#include "linux/carpetas_usuario.hpp"

#include <string>
#include <sys/stat.h>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/registro.hpp"

namespace tinda {

std::optional<std::filesystem::path> leer_user_dirs(std::string_view texto,
                                                    const std::filesystem::path& personal) {
    std::optional<std::filesystem::path> r;
    std::size_t pos = 0;
    // With "<=" even an empty text gets one pass over an empty line; pos then becomes fin + 1,
    // past the end, and the loop stops.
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
        // A longer name such as XDG_DOWNLOAD_DIR_2 passes the prefix test above and is dropped
        // here, because "=" does not follow.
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
            // The character after a backslash is taken literally, so \" does not close the value.
            // A backslash at the very end of the line is kept as text, and the line then fails for
            // lack of a closing quote.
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
        // $HOME counts only as a whole component: "$HOMER/x" is not expanded and, not being
        // absolute either, leaves r as it was.
        if (valor.rfind(home, 0) == 0 &&
            (valor.size() == home.size() || valor[home.size()] == '/')) {
            std::string resto = valor.substr(home.size());
            // The slashes must go, since personal / "/x" would yield "/x". With home /home/u,
            // "$HOME//Bajadas" becomes /home/u/Bajadas, and "$HOME/" becomes the home folder
            // itself.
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
    const auto por_defecto = *personal / "Downloads";
    auto config = carpeta_xdg(entorno, "XDG_CONFIG_HOME", ".config");
    if (!config)
        return por_defecto;
    // Lo escribe xdg-user-dirs o un gestor de configuración, que a veces lo enlaza: se sigue el
    // enlace, pero solo se lee un archivo normal y pequeño.
    const auto archivo = *config / "user-dirs.dirs";
    auto texto = leer_archivo(archivo, tamano_maximo_user_dirs, EnlaceFinal::Seguir);
    if (!texto) {
        registro::aviso(registro::lib, archivo.string() + " dañado, se usa " +
                                           por_defecto.string() + ": " + texto.error());
        return por_defecto;
    }
    // The outer result was checked above; an empty inner optional means there was no text to read,
    // and the default is used without a warning.
    auto carpeta = *texto ? leer_user_dirs(**texto, *personal) : std::nullopt;
    if (!carpeta)
        return por_defecto;
    // Una que existe y no es una carpeta (un archivo, /dev/zero) no recibe descargas.
    struct stat st {};
    // stat follows links, so a link to a folder is accepted. If stat fails, as with a folder not
    // created yet, the configured path is kept.
    if (::stat(carpeta->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        registro::aviso(registro::lib, "la carpeta de descargas de " + archivo.string() + " (" +
                                           carpeta->string() + ") no es una carpeta, se usa " +
                                           por_defecto.string());
        return por_defecto;
    }
    return *carpeta;
}

} // namespace tinda
