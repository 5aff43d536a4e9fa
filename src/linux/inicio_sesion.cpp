/*
 * Builds, reads and deletes the .desktop entry that starts the program with the session, and
 * builds the text of the menu launcher. In InicioConSesionXdg, activar checks the path with
 * ruta_lanzable and writes the text from entrada_autoarranque, activado judges the file with
 * entrada_activa, and desactivar deletes it. The object caches no state, so the file itself is the
 * only record and outside edits show up in the next activado. Both kinds of entry quote the
 * program path through argumento_exec.
 */
#include "linux/inicio_sesion.hpp"

#include <system_error>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda {

namespace fs = std::filesystem;

std::optional<fs::path> ruta_autoarranque(const LectorEntorno& entorno,
                                          std::string_view id_paquete) {
    auto base = carpeta_xdg(entorno, "XDG_CONFIG_HOME", ".config");
    if (!base)
        return std::nullopt;
    // The extension is appended as text, so an id with dots stays whole: "org.x.app" gives
    // "org.x.app.desktop".
    return *base / "autostart" / (std::string(id_paquete) + ".desktop");
}

// Traced for /opt/a$b: the first pass gives "/opt/a\$b", quotes included, and the second gives
// "/opt/a\\$b". A literal backslash in the path ends up as four.
std::string argumento_exec(std::string_view ruta) {
    // Dos capas: dentro de las comillas de Exec van escapados '"', '`', '$' y '\'; "%" se
    // dobla (no es un código de campo); luego el valor de cadena del archivo escapa '\' y
    // los saltos de línea.
    std::string exec = "\"";
    for (char c : ruta) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            exec += '\\';
        if (c == '%')
            exec += '%';
        exec += c;
    }
    exec += '"';
    std::string valor;
    // This pass must run over the finished Exec text, because the backslashes added by the quoting
    // need escaping too.
    for (char c : exec) {
        switch (c) {
        case '\\':
            valor += "\\\\";
            break;
        case '\n':
            valor += "\\n";
            break;
        case '\t':
            valor += "\\t";
            break;
        case '\r':
            valor += "\\r";
            break;
        default:
            valor += c;
        }
    }
    return valor;
}

std::string entrada_autoarranque(const fs::path& ejecutable, std::string_view nombre,
                                 std::string_view id_aplicacion) {
    std::string s = "[Desktop Entry]\nType=Application\n";
    s += "Name=" + std::string(nombre) + "\n";
    s += "Exec=" + argumento_exec(ejecutable.string()) + "\n";
    // Without an id both keys are left out, rather than written with an empty value.
    if (!id_aplicacion.empty())
        s += "Icon=" + std::string(id_aplicacion) +
             "\nStartupWMClass=" + std::string(id_aplicacion) + "\n";
    // This key is one that entrada_activa looks at, so a freshly written entry reads back as
    // active.
    s += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return s;
}

Resultado<void> ruta_lanzable(const fs::path& ejecutable) {
    const auto ruta = ejecutable.string();
    if (ruta.find('%') != std::string::npos)
        return fallo("la ruta del programa lleva «%» y la sesión no la lanzaría: " + ruta);
    if (!es_utf8_valido(ruta))
        return fallo("la ruta del programa no es UTF-8 y no cabe en un archivo .desktop");
    return {};
}

Resultado<std::string> entrada_lanzador(const fs::path& ejecutable, std::string_view nombre,
                                        std::string_view id_aplicacion, std::string_view esquema) {
    // Checked before any text is built, so a caller gets either a complete launcher or the reason
    // for refusing the path.
    if (auto r = ruta_lanzable(ejecutable); !r)
        return fallo(r.error());
    const std::string n(nombre);
    std::string s = "[Desktop Entry]\nType=Application\n";
    s += "Name=" + n + "\n";
    s += "Comment=Chat de " + n + "\nComment[en]=" + n + " chat\n";
    // The field code is added after the quoting; passed through argumento_exec it would come out
    // as "%%u" and no link would be handed over.
    s += "Exec=" + argumento_exec(ejecutable.string()) + " %u\n";
    s += "Icon=" + std::string(id_aplicacion) + "\n";
    s += "StartupWMClass=" + std::string(id_aplicacion) + "\n";
    s += "Terminal=false\nCategories=Network;InstantMessaging;Chat;\n";
    // For the scheme "abc" this gives "x-scheme-handler/abc;", the type desktops use to find the
    // program for such links.
    s += "MimeType=x-scheme-handler/" + std::string(esquema) + ";\n";
    s += "StartupNotify=true\n";
    return s;
}

namespace {

std::string_view recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is trimmed only at the end, which lets files with CRLF line endings
    // match the exact comparisons below.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Active is the default: empty text, or text without either key, returns true. The first disabling
// line settles the answer, and a later line can't undo it.
bool entrada_activa(std::string_view contenido) {
    bool en_grupo = false;
    while (!contenido.empty()) {
        const auto fin = contenido.find('\n');
        std::string_view linea = recortar(contenido.substr(0, fin));
        // A last line without a newline leaves the view empty, which ends the loop after that line
        // is processed.
        contenido = fin == std::string_view::npos ? std::string_view{} : contenido.substr(fin + 1);
        if (linea.empty() || linea.front() == '#')
            continue;
        if (linea.front() == '[') {
            // Any other group header switches the flag off, so a Hidden=true under "[Desktop
            // Action x]" has no effect.
            en_grupo = linea == "[Desktop Entry]";
            continue;
        }
        const auto igual = linea.find('=');
        if (!en_grupo || igual == std::string_view::npos)
            continue;
        // Both sides are trimmed, so "Hidden = true" counts the same as "Hidden=true".
        const auto clave = recortar(linea.substr(0, igual));
        const auto valor = recortar(linea.substr(igual + 1));
        // Como los lee GLib: "true"/"1" y "false"/"0".
        if (clave == "Hidden" && (valor == "true" || valor == "1"))
            return false;
        if (clave == "X-GNOME-Autostart-enabled" && (valor == "false" || valor == "0"))
            return false;
    }
    return true;
}

InicioConSesionXdg::InicioConSesionXdg(std::optional<fs::path> entrada, fs::path ejecutable,
                                       std::string nombre, std::string icono)
    : entrada_(std::move(entrada)), ejecutable_(std::move(ejecutable)), nombre_(std::move(nombre)),
      icono_(std::move(icono)) {}

Resultado<bool> InicioConSesionXdg::activado() {
    if (!entrada_)
        return fallo("sin carpeta personal");
    // Si falta la entrada o una de sus carpetas (o es un archivo), no hay inicio con la sesión.
    auto contenido = leer_archivo(*entrada_, tamano_maximo_entrada);
    if (!contenido)
        return fallo("no se pudo leer " + entrada_->string() + ": " + contenido.error());
    // The first operand tests the inner optional, so an absent file gives false and the text is
    // never dereferenced.
    return *contenido && entrada_activa(**contenido);
}

Resultado<void> InicioConSesionXdg::activar() {
    if (!entrada_)
        return fallo("sin carpeta personal");
    if (ejecutable_.empty())
        return fallo("no se conoce la ruta del programa");
    // Una entrada que no arrancaría nada: mejor decirlo que marcarla como activa.
    if (auto r = ruta_lanzable(ejecutable_); !r)
        return r;
    // The whole entry is written anew, so one that had been switched off with Hidden=true loses
    // that line and counts as active again.
    if (auto r =
            escribir_archivo_atomico(*entrada_, entrada_autoarranque(ejecutable_, nombre_, icono_));
        !r)
        return fallo(entrada_->string() + ": " + r.error());
    return {};
}

Resultado<void> InicioConSesionXdg::desactivar() {
    if (!entrada_)
        return fallo("sin carpeta personal");
    std::error_code ec;
    fs::remove(*entrada_, ec);
    // An entry that is already gone counts as success, so calling this twice is harmless.
    // not_a_directory comes up when a parent such as autostart is a file, and then there can be no
    // entry to delete.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return fallo(entrada_->string() + ": " + ec.message());
    return {};
}

} // namespace tinda
