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

} // namespace tinda
