#include "nucleo/descargas/nombres.hpp"

#include "nucleo/comun/texto.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tinda::descargas {

namespace {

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

constexpr std::string_view sustituto = "\xEF\xBF\xBD"; // U+FFFD

// Como mucho `max` bytes del tallo, cortando en un límite de carácter y sin dejar blancos al
// final (quedarían a la vista en un nombre sin extensión).
std::string recortar_tallo(std::string_view tallo, std::size_t max) {
    std::size_t fin = 0;
    std::size_t fin_no_blanco = 0;
    for (std::size_t i = 0; i < tallo.size();) {
        const auto c = leer_utf8(tallo, i);
        if (i + c.largo > max)
            break;
        i += c.largo;
        fin = i;
        if (!c.valido || !blanco(c.punto))
            fin_no_blanco = fin;
    }
    return std::string(tallo.substr(0, fin == tallo.size() ? fin : fin_no_blanco));
}

// Bytes que admite un nombre en la carpeta; 255 si no se puede saber (la carpeta aún no
// existe, por ejemplo).
std::size_t limite_nombre(const std::filesystem::path& carpeta) {
    const long l = ::pathconf(carpeta.c_str(), _PC_NAME_MAX);
    return l > 0 ? static_cast<std::size_t>(l) : 255;
}

} // namespace

std::string nombre_seguro(std::string_view nombre) {
    const auto corte = nombre.find_last_of("/\\");
    if (corte != std::string_view::npos)
        nombre.remove_prefix(corte + 1);

    // Trozos de texto con su punto de código, para recortar por los extremos. Lo que no es
    // UTF-8 bien formado pasa a U+FFFD: así nada mal formado se lee como un blanco o un punto
    // y una segunda pasada deja el nombre igual.
    std::vector<std::pair<char32_t, std::string>> trozos;
    for (std::size_t i = 0; i < nombre.size();) {
        const auto c = leer_utf8(nombre, i);
        if (!c.valido)
            trozos.emplace_back(0xFFFD, std::string(sustituto));
        else if (control(c.punto) || c.punto == ':')
            trozos.emplace_back(U'_', "_");
        else
            trozos.emplace_back(c.punto, std::string(nombre.substr(i, c.largo)));
        i += c.largo;
    }
    std::size_t a = 0;
    std::size_t b = trozos.size();
    // Blancos y puntos delante, hasta que no quede ninguno: ". a" no puede quedar en " a".
    while (a < b && (blanco(trozos[a].first) || trozos[a].first == U'.'))
        ++a;
    while (b > a && blanco(trozos[b - 1].first))
        --b;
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
    if (::lstat(ruta_parcial(ruta).c_str(), &st) == 0)
        return true;
    return reservas.count(ruta) > 0;
}

NombrePartido partir_nombre(const std::string& n, std::size_t limite) {
    const auto punto = n.rfind('.');
    const bool con_ext = punto != std::string::npos && punto != 0;
    NombrePartido r{con_ext ? n.substr(0, punto) : n, con_ext ? n.substr(punto) : std::string()};
    constexpr std::size_t numero_mayor = std::string_view(" (9999)").size();
    const std::size_t fijo = numero_mayor + sufijo_parcial.size();
    if (r.tallo.size() + r.extension.size() + fijo <= limite)
        return r;
    auto recortado = recortar_tallo(r.tallo, limite - std::min(limite, fijo + r.extension.size()));
    if (recortado.empty() && !r.extension.empty()) {
        // Una "extensión" que no deja sitio al tallo no es tal: se recorta el nombre entero.
        r = {n, ""};
        recortado = recortar_tallo(r.tallo, limite - std::min(limite, fijo));
    }
    // Con un límite absurdo, al menos el primer carácter: el nombre nunca queda vacío.
    r.tallo = recortado.empty() ? std::string(r.tallo.substr(0, leer_utf8(r.tallo, 0).largo))
                                : std::move(recortado);
    return r;
}

std::filesystem::path destino_libre(const std::filesystem::path& carpeta, std::string_view nombre,
                                    Reservas& reservas) {
    const std::size_t limite = limite_nombre(carpeta);
    const auto partes = partir_nombre(nombre_seguro(nombre), limite);
    const std::string& tallo = partes.tallo;
    const std::string& ext = partes.extension;
    // El tallo ya deja sitio a " (9999)"; una marca más larga (la del proceso) lo recorta más.
    auto con_marca = [&](const std::string& marca) {
        const std::size_t resto =
            limite - std::min(limite, marca.size() + ext.size() + sufijo_parcial.size());
        const auto t = recortar_tallo(tallo, resto);
        return carpeta / ((t.empty() ? tallo : t) + marca + ext);
    };
    auto elegida = carpeta / (tallo + ext);
    bool libre = !ocupado(elegida, reservas);
    for (int i = 1; i <= 9999 && !libre; ++i) {
        elegida = con_marca(" (" + std::to_string(i) + ")");
        libre = !ocupado(elegida, reservas);
    }
    // Con los 9999 tomados, el número del proceso; tampoco ese pisa nada: si está tomado, se
    // numera a su vez.
    const std::string pid = std::to_string(::getpid());
    for (long k = 0; !libre; ++k) {
        elegida = con_marca(" (" + (k == 0 ? pid : pid + "-" + std::to_string(k)) + ")");
        libre = !ocupado(elegida, reservas);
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
            r += sustituto;
        i += c.largo;
    }
    return r;
}

ParcialCreado crear_parcial(const std::filesystem::path& ruta) {
    ParcialCreado r;
    r.fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (r.fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(r.fd, &st) != 0) {
        // Sin saber qué es, no se podría borrar luego: se deja y se da por fallido.
        r.error = errno;
        ::close(r.fd);
        r.fd = -1;
        return r;
    }
    r.identidad = {st.st_dev, st.st_ino};
    return r;
}

ResultadoBorrado borrar_si_es(const std::filesystem::path& ruta, const IdentidadArchivo& propio) {
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0)
        return errno == ENOENT ? ResultadoBorrado{Borrado::no_estaba, ENOENT}
                               : ResultadoBorrado{Borrado::error, errno};
    if (!S_ISREG(st.st_mode) || IdentidadArchivo{st.st_dev, st.st_ino} != propio)
        return {Borrado::ajeno, 0};
    if (::unlink(ruta.c_str()) != 0)
        return errno == ENOENT ? ResultadoBorrado{Borrado::no_estaba, ENOENT}
                               : ResultadoBorrado{Borrado::error, errno};
    return {};
}

std::string texto_borrado(const ResultadoBorrado& r) {
    if (r.tipo == Borrado::ajeno)
        return "ya no es el archivo de esta descarga";
    if (r.tipo == Borrado::no_estaba)
        return std::strerror(ENOENT);
    return std::strerror(r.error);
}

int crear_carpeta(const std::filesystem::path& carpeta) {
    auto ruta = carpeta.lexically_normal();
    if (!ruta.has_filename() && ruta.has_parent_path() && ruta != ruta.root_path())
        ruta = ruta.parent_path(); // sin la barra final
    struct stat st {};
    if (::stat(ruta.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (const auto padre = ruta.parent_path(); !padre.empty() && padre != ruta)
        if (const int e = crear_carpeta(padre); e != 0)
            return e;
    if (::mkdir(ruta.c_str(), 0777) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    // Otro la creó a la vez, o es un enlace colgante, que no se sigue.
    if (::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return ENOTDIR;
}

} // namespace tinda::descargas
