/*
 * Reads files under a size limit, replaces them atomically and prepares folders private to the
 * user, all through POSIX calls. The reading functions go through abrir, which examines the path,
 * opens it and examines the result again before handing over a Descriptor that owns the open file.
 * Absence travels apart from other failures, so leer_archivo can report it as an empty success.
 * Writing builds a temporary file beside the target and renames it into place once its contents
 * are on disk.
 */
#include "nucleo/comun/archivos.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tinda {

namespace fs = std::filesystem;

namespace {

std::string texto_errno(int e) {
    return std::error_code(e, std::generic_category()).message();
}

} // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& otro) noexcept {
    // Without this check, assigning an object to itself would close the descriptor and then keep
    // its dead number.
    if (this != &otro) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = otro.soltar();
    }
    return *this;
}

int Descriptor::soltar() {
    const int fd = fd_;
    // The -1 tells the destructor there is nothing to close, so ownership moves exactly once.
    fd_ = -1;
    return fd;
}

namespace {

// 64 shifted left by 20 is 67108864 bytes, that is 64 MiB.
constexpr std::uint64_t tope_propio = 64ull << 20;

bool ausente(int e) {
    // ENOTDIR counts as absence too: it means that a component used as a folder in the path is
    // something else.
    return e == ENOENT || e == ENOTDIR;
}

std::string pasa_del_tope(std::uint64_t tope) {
    return "ocupa más de " + std::to_string(tope) + " bytes";
}

// Como abrir_para_leer; con `no_existe` a true si el fallo es que no está.
Resultado<Descriptor> abrir(const fs::path& ruta, std::uint64_t tope, EnlaceFinal enlace,
                            bool& no_existe) {
    no_existe = false;
    // Primero se mira qué es sin abrirlo: abrir un dispositivo ya puede tener efectos.
    struct stat antes {};
    // lstat describes the link itself, so S_ISLNK below can match only with Rechazar; stat has
    // already followed it.
    const int r = enlace == EnlaceFinal::Seguir ? ::stat(ruta.c_str(), &antes)
                                                : ::lstat(ruta.c_str(), &antes);
    if (r != 0) {
        no_existe = ausente(errno);
        return fallo(texto_errno(errno));
    }
    if (S_ISLNK(antes.st_mode))
        return fallo("es un enlace simbólico");
    if (!S_ISREG(antes.st_mode))
        return fallo("no es un archivo normal");
    if (static_cast<std::uint64_t>(antes.st_size) > tope)
        return fallo(pasa_del_tope(tope));
    // Sin bloquear por si entretanto otro puso una FIFO en su sitio.
    const int banderas = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                         (enlace == EnlaceFinal::Rechazar ? O_NOFOLLOW : 0);
    Descriptor d(::open(ruta.c_str(), banderas));
    if (d.fd() < 0) {
        // With O_NOFOLLOW, ELOOP means that a link took the file's place after lstat.
        if (errno == ELOOP)
            return fallo("es un enlace simbólico");
        no_existe = ausente(errno);
        return fallo(texto_errno(errno));
    }
    struct stat st {};
    if (::fstat(d.fd(), &st) != 0)
        return fallo(texto_errno(errno));
    // The same device and inode prove that the opened file is the one examined before; a swap in
    // between fails here.
    if (!S_ISREG(st.st_mode) || st.st_dev != antes.st_dev || st.st_ino != antes.st_ino)
        return fallo("no es un archivo normal");
    if (static_cast<std::uint64_t>(st.st_size) > tope)
        return fallo(pasa_del_tope(tope));
    return d;
}

} // namespace

Resultado<Descriptor> abrir_para_leer(const fs::path& ruta, std::uint64_t tope,
                                      EnlaceFinal enlace) {
    bool no_existe = false;
    return abrir(ruta, tope, enlace, no_existe);
}

Resultado<std::optional<std::string>> leer_archivo(const fs::path& ruta, std::uint64_t tope,
                                                   EnlaceFinal enlace) {
    bool no_existe = false;
    auto d = abrir(ruta, tope, enlace, no_existe);
    if (!d) {
        // Absence is a success holding an empty optional; other errors stay failures.
        if (no_existe)
            return std::optional<std::string>();
        return fallo(d.error());
    }
    std::string s;
    char buf[16384];
    // El tamaño ya se miró, pero el archivo puede crecer mientras se lee.
    while (true) {
        const auto n = ::read(d->fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fallo(texto_errno(errno));
        if (n == 0)
            break;
        // Checked before appending, so s never exceeds the limit: with 20000, reads of 16384 and
        // 3616 bytes pass, but one more byte fails.
        if (s.size() + static_cast<std::size_t>(n) > tope)
            return fallo(pasa_del_tope(tope));
        s.append(buf, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(s));
}

std::optional<std::string> leer_archivo(const fs::path& ruta) {
    auto r = leer_archivo(ruta, tope_propio, EnlaceFinal::Seguir);
    if (!r)
        return std::nullopt;
    // The value is itself an optional, so an absent file also ends up as nullopt here.
    return *r;
}

Resultado<void> escribir_archivo_atomico(const fs::path& ruta, std::string_view texto,
                                         std::optional<unsigned> modo_fijo) {
    const fs::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec)
        return fallo(ec.message());

    // The same folder keeps rename within one file system. For "conf.json" the pattern is
    // ".conf.json.XXXXXX", and mkstemp writes the real name over the X's in this string.
    std::string plantilla = (carpeta / ("." + ruta.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(plantilla.data());
    if (fd < 0)
        return fallo(texto_errno(errno));
    // Takes the error number by value because close and unlink may overwrite errno before the text
    // is made.
    auto abandonar = [&](int e) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(plantilla.c_str());
        return fallo(texto_errno(e));
    };
    // write may accept only part: if 4 of 10 bytes go out, the next call starts at offset 4 with 6
    // left.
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
    const mode_t modo = modo_fijo                            ? static_cast<mode_t>(*modo_fijo)
                        : ::stat(ruta.c_str(), &previo) == 0 ? (previo.st_mode & 07777)
                                                             : 0644;
    // fsync comes before the rename so that the final name never points to contents still missing
    // from disk.
    if (::fchmod(fd, modo) != 0 || ::fsync(fd) != 0)
        return abandonar(errno);
    int cierre = ::close(fd);
    // Marks the descriptor as closed, so abandonar only removes the temporary file from here on.
    fd = -1;
    if (cierre != 0)
        return abandonar(errno);
    if (::rename(plantilla.c_str(), ruta.c_str()) != 0)
        return abandonar(errno);
    // Que el cambio de nombre también sobreviva a un corte de luz.
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already replaced by now, so a failure in this step is not reported.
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
    // An existing folder is no error here; its owner and permissions are checked below.
    if (::mkdir(ruta.c_str(), 0700) != 0 && errno != EEXIST)
        return fallo(ruta.string() + ": " + texto_errno(errno));
    // Un enlace puesto por el propio usuario vale; lo que cuenta es de quién es la carpeta.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fallo(ruta.string() + ": " + texto_errno(errno));
    struct stat st {};
    // Collects the first failure so that every outcome passes through the single close; the checks
    // use the descriptor, so they and fchmod act on the same folder.
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = texto_errno(errno); // NOLINT(bugprone-branch-clone): dos fallos, el mismo texto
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
