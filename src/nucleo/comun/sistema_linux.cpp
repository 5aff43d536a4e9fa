/*
 * Carries out renames and exchanges through renameat2 and finds the running executable through
 * /proc, reporting failure as an errno value or an empty optional.
 */
#include "nucleo/comun/sistema.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <system_error>
#include <unistd.h>

namespace tinda {

int renombrar_sin_reemplazar(const std::filesystem::path& origen,
                             const std::filesystem::path& destino) {
    if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL is what renameat2 gives when the filesystem does not support the flag, so that error
    // alone leads on to link and unlink.
    if (errno != EINVAL)
        return errno;
    // link no sustituye nunca un destino existente.
    if (::link(origen.c_str(), destino.c_str()) != 0)
        return errno;
    if (::unlink(origen.c_str()) != 0) {
        // Saved first, because the unlink that undoes the new link may overwrite errno.
        const int e = errno;
        ::unlink(destino.c_str());
        return e;
    }
    return 0;
}

int intercambiar_rutas(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
}

std::optional<std::filesystem::path> ruta_del_programa() {
    std::error_code ec;
    auto ruta = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return ruta;
}

} // namespace tinda
