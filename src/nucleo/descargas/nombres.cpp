#include "nucleo/descargas/nombres.hpp"

#include "nucleo/comun/texto.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tinda::descargas {

namespace {

// Un punto de código UTF-8 desde i; un byte suelto inválido cuenta como uno de longitud 1.
struct Punto {
    char32_t cp;
    std::size_t largo;
    bool valido;
};

Punto leer_punto(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return {b0, 1, true};
    std::size_t n = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return {b0, 1, false};
    }
    if (i + n > s.size())
        return {b0, 1, false};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return {b0, 1, false};
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return {cp, n, true};
}

bool control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Propiedad White_Space de Unicode.
bool blanco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string texto_ruta(const std::filesystem::path& p) {
    return p.string();
}

} // namespace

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
        if (!cerrada)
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

std::string nombre_seguro(std::string_view nombre) {
    const auto corte = nombre.find_last_of("/\\");
    if (corte != std::string_view::npos)
        nombre.remove_prefix(corte + 1);

    // Trozos de texto con su punto de código, para recortar blancos por los extremos.
    std::vector<std::pair<char32_t, std::string>> trozos;
    for (std::size_t i = 0; i < nombre.size();) {
        const auto p = leer_punto(nombre, i);
        if (p.valido && (control(p.cp) || p.cp == ':'))
            trozos.emplace_back(U'_', "_");
        else
            trozos.emplace_back(p.valido ? p.cp : 0xFFFD, std::string(nombre.substr(i, p.largo)));
        i += p.largo;
    }
    std::size_t a = 0;
    std::size_t b = trozos.size();
    while (a < b && blanco(trozos[a].first))
        ++a;
    while (b > a && blanco(trozos[b - 1].first))
        --b;
    while (a < b && trozos[a].first == U'.')
        ++a;
    std::string r;
    for (std::size_t k = a; k < b; ++k)
        r += trozos[k].second;
    if (r.empty())
        return "descarga";
    return r;
}

bool ocupado(const std::filesystem::path& ruta, const Reservas& reservas) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) == 0)
        return true;
    return reservas.count(ruta) > 0;
}

std::filesystem::path destino_libre(const std::filesystem::path& carpeta, std::string_view nombre,
                                    Reservas& reservas) {
    const std::string n = nombre_seguro(nombre);
    auto elegida = carpeta / n;
    if (ocupado(elegida, reservas)) {
        const auto punto = n.rfind('.');
        const bool con_ext = punto != std::string::npos && punto != 0;
        const std::string tallo = con_ext ? n.substr(0, punto) : n;
        const std::string ext = con_ext ? n.substr(punto) : std::string();
        bool libre = false;
        for (int i = 1; i <= 9999 && !libre; ++i) {
            elegida = carpeta / (tallo + " (" + std::to_string(i) + ")" + ext);
            libre = !ocupado(elegida, reservas);
        }
        // Con los 9999 tomados, el número del proceso; tampoco ese pisa nada: si está
        // tomado, se numera a su vez.
        const std::string pid = std::to_string(::getpid());
        for (long k = 0; !libre; ++k) {
            const std::string marca = k == 0 ? pid : pid + "-" + std::to_string(k);
            elegida = carpeta / (tallo + " (" + marca + ")" + ext);
            libre = !ocupado(elegida, reservas);
        }
    }
    reservas.insert(elegida);
    return elegida;
}

std::filesystem::path ruta_parcial(const std::filesystem::path& destino) {
    return std::filesystem::path(texto_ruta(destino) + std::string(sufijo_parcial));
}

std::string utf8_con_sustitutos(std::string_view texto) {
    if (es_utf8_valido(texto))
        return std::string(texto);
    std::string r;
    for (std::size_t i = 0; i < texto.size();) {
        const auto c = leer_utf8(texto, i);
        if (c.valido)
            r.append(texto.substr(i, c.largo));
        else
            r += "\xEF\xBF\xBD";
        i += c.largo;
    }
    return r;
}

int renombrar_sin_reemplazar(const std::filesystem::path& origen,
                             const std::filesystem::path& destino) {
    if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // link no sustituye nunca un destino existente.
    if (::link(origen.c_str(), destino.c_str()) != 0)
        return errno;
    if (::unlink(origen.c_str()) != 0) {
        const int e = errno;
        ::unlink(destino.c_str());
        return e;
    }
    return 0;
}

} // namespace tinda::descargas
