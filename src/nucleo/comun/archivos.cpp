#include "nucleo/comun/archivos.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tinda {

namespace fs = std::filesystem;

namespace {

std::string texto_errno(int e) { return std::error_code(e, std::generic_category()).message(); }

} // namespace

std::optional<std::string> leer_archivo(const fs::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string s;
    char buf[16384];
    while (true) {
        auto n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return s;
}

Resultado<void> escribir_archivo_atomico(const fs::path& ruta, std::string_view texto) {
    const fs::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec)
        return fallo(ec.message());

    std::string plantilla = (carpeta / ("." + ruta.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(plantilla.data());
    if (fd < 0)
        return fallo(texto_errno(errno));
    auto abandonar = [&](int e) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(plantilla.c_str());
        return fallo(texto_errno(e));
    };
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
        auto n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandonar(errno);
        }
        hecho += static_cast<std::size_t>(n);
    }
    // mkstemp crea con 0600; se conservan los permisos del archivo que se sustituye.
    struct stat previo {};
    const mode_t modo = ::stat(ruta.c_str(), &previo) == 0 ? (previo.st_mode & 07777) : 0644;
    if (::fchmod(fd, modo) != 0 || ::fsync(fd) != 0)
        return abandonar(errno);
    int cierre = ::close(fd);
    fd = -1;
    if (cierre != 0)
        return abandonar(errno);
    if (::rename(plantilla.c_str(), ruta.c_str()) != 0)
        return abandonar(errno);
    // Que el cambio de nombre también sobreviva a un corte de luz.
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Resultado<void> asegurar_carpeta_privada(const fs::path& ruta, AccesoAjeno ajeno) {
    std::error_code ec;
    if (ruta.has_parent_path())
        fs::create_directories(ruta.parent_path(), ec);
    if (ec)
        return fallo(ruta.parent_path().string() + ": " + ec.message());
    if (::mkdir(ruta.c_str(), 0700) != 0 && errno != EEXIST)
        return fallo(ruta.string() + ": " + texto_errno(errno));
    // Un enlace puesto por el propio usuario vale; lo que cuenta es de quién es la carpeta.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fallo(ruta.string() + ": " + texto_errno(errno));
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = texto_errno(errno);
    else if (st.st_uid != ::geteuid())
        error = "es de otro usuario";
    else if ((st.st_mode & 077) != 0 && ajeno == AccesoAjeno::Rechazar)
        error = "otros usuarios tienen acceso";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        error = texto_errno(errno);
    ::close(fd);
    if (!error.empty())
        return fallo(ruta.string() + ": " + error);
    return {};
}

} // namespace tinda
