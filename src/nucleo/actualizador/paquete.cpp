/*
 * Unpacks a .tar.gz into a hidden folder beside the installed one and then exchanges the two.
 * instalar_paquete drives the work: it clears leftovers, creates the temporary folder, calls
 * desempaquetar, checks the result, swaps the paths and deletes what the temporary name then
 * holds. desempaquetar passes entry names and link targets through ruta_interior and
 * destino_de_enlace_seguro before libarchive writes them, and flushes the tree at the end. An
 * error before the exchange removes the temporary folder and does not touch the installation.
 */
#include "nucleo/actualizador/paquete.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nucleo/actualizador/actualizador.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/sistema.hpp"

namespace tinda::actualizador {

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so code that closes or deletes something first must save
// and restore it, as volcar does.
std::string error_sistema(const std::string& que) {
    return que + ": " + std::strerror(errno);
}

// Read and write handles have separate release functions. With these deleters, unique_ptr frees
// both on the many early returns of desempaquetar.
struct CerrarLectura {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct CerrarEscritura {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Ruta relativa dentro de la carpeta de primer nivel: sin ella, sin "/" delante, sin "." ni
// "..". Devuelve la parte bajo esa carpeta ("" para la carpeta misma).
Resultado<std::string> ruta_interior(std::string_view ruta, std::string& primer_nivel) {
    // The loop below consumes ruta, so the full text is kept for the error messages.
    const std::string original(ruta);
    if (ruta.empty() || ruta.front() == '/')
        return fallo("el paquete tiene una ruta absoluta o vacía: " + original);
    std::vector<std::string_view> partes;
    // Empty and "." parts are dropped: "app//./bin/x" leaves "app", "bin" and "x", and the
    // function returns "bin/x".
    while (!ruta.empty()) {
        const auto barra = ruta.find('/');
        const auto parte = ruta.substr(0, barra);
        if (parte == "..")
            return fallo("el paquete tiene una ruta con \"..\": " + original);
        if (!parte.empty() && parte != ".")
            partes.push_back(parte);
        if (barra == std::string_view::npos)
            break;
        ruta.remove_prefix(barra + 1);
    }
    if (partes.empty())
        return fallo("el paquete tiene una ruta vacía: " + original);
    // primer_nivel is both input and output. The first accepted entry sets it, and later names and
    // hard link targets must start with the same folder.
    if (primer_nivel.empty())
        primer_nivel = std::string(partes[0]);
    else if (partes[0] != primer_nivel)
        return fallo("el paquete tiene más de una carpeta de primer nivel: " + original);
    std::string interior;
    for (std::size_t i = 1; i < partes.size(); ++i) {
        if (!interior.empty())
            interior += '/';
        interior += partes[i];
    }
    return interior;
}

// Un enlace simbólico solo puede apuntar dentro de la carpeta: relativo y sin "..".
bool destino_de_enlace_seguro(std::string_view destino) {
    // ".." is refused as a whole component wherever it appears, even in "a/../b", which would stay
    // inside. A name such as "..a" passes.
    if (destino.empty() || destino.front() == '/')
        return false;
    while (!destino.empty()) {
        const auto barra = destino.find('/');
        if (destino.substr(0, barra) == "..")
            return false;
        if (barra == std::string_view::npos)
            break;
        destino.remove_prefix(barra + 1);
    }
    return true;
}

Resultado<void> volcar(const fs::path& ruta, bool carpeta) {
    // O_NOFOLLOW makes the open fail if the last component is a symbolic link, and O_DIRECTORY
    // makes it fail if a folder was expected and something else is there.
    const int fd =
        open(ruta.c_str(), (carpeta ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fallo(error_sistema("no se pudo abrir " + ruta.string()));
    const int r = fsync(fd);
    // close may change errno, so the value left by fsync is put back before error_sistema reads
    // it.
    const int e = errno;
    close(fd);
    errno = e;
    if (r != 0)
        return fallo(error_sistema("no se pudo volcar a disco " + ruta.string()));
    return {};
}

// Todo lo desempaquetado a disco antes del intercambio, las carpetas después de su contenido.
Resultado<void> volcar_arbol(const fs::path& raiz) {
    std::error_code ec;
    // The walk lists a folder before its subfolders and the root goes first, so reading the list
    // backwards gives the needed order: raiz, raiz/a, raiz/a/b is flushed as b, a, raiz.
    std::vector<fs::path> carpetas{raiz};
    for (auto it = fs::recursive_directory_iterator(raiz, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // symlink_status does not follow links. They are skipped, because volcar would refuse to
        // open them.
        const auto estado = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_directory(estado))
            carpetas.push_back(it->path());
        else if (fs::is_regular_file(estado))
            if (auto r = volcar(it->path(), false); !r)
                return r;
    }
    // An error when opening or advancing the iterator also ends the loop, so without this test a
    // partial walk would pass for a complete one.
    if (ec)
        return fallo("no se pudo recorrer lo desempaquetado: " + ec.message());
    // Al revés: cada carpeta después de lo que contiene. (std::views::reverse no compila con
    // clang 14 sobre la libstdc++ 12 del fuzzing.)
    for (auto c = carpetas.rbegin(); c != carpetas.rend(); ++c) // NOLINT(modernize-loop-convert)
        if (auto r = volcar(*c, true); !r)
            return r;
    return {};
}

// Best effort: a failure is ignored. What remains of a temporary folder is tried again by
// borrar_restos in the next installation.
void borrar(const fs::path& ruta) {
    std::error_code ec;
    fs::remove_all(ruta, ec);
}

} // namespace

std::string nombre_de_trabajo(const fs::path& instalacion, std::string_view sufijo) {
    // "/opt/tinda" with ".nueva-" gives ".tinda.nueva-". The path must not end in "/", because
    // filename() would then be empty.
    std::string r(1, '.');
    r += instalacion.filename().string();
    r += sufijo;
    return r;
}

void borrar_restos(const fs::path& instalacion, std::string_view prefijo) {
    const std::string restos = nombre_de_trabajo(instalacion, prefijo);
    std::error_code ec;
    // Matches are gathered first and deleted afterwards, so the folder does not change while it is
    // being listed. If it cannot be listed, the function ends without reporting it.
    std::vector<fs::path> viejos;
    // rfind with position 0 tests just the start of the name, so it means "begins with".
    for (auto it = fs::directory_iterator(instalacion.parent_path(), ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->path().filename().string().rfind(restos, 0) == 0)
            viejos.push_back(it->path());
    for (const auto& v : viejos)
        borrar(v);
}

std::optional<std::string> tipo_de_paquete(const fs::path& carpeta) {
    // Two layers: an error means a damaged marker and gets a warning, while an empty optional
    // means there is no marker and stays silent.
    auto leido = leer_archivo(carpeta / archivo_tipo_paquete, tamano_maximo_tipo_paquete);
    if (!leido)
        registro::aviso(registro::actualizador,
                        (carpeta / archivo_tipo_paquete).string() + " dañado: " + leido.error());
    if (!leido || !*leido)
        return std::nullopt;
    auto& texto = *leido;
    // "tar\n" becomes "tar". A marker holding nothing but line ends and spaces counts as having no
    // type; other text is returned without checking it against known types.
    while (!texto->empty() &&
           (texto->back() == '\n' || texto->back() == '\r' || texto->back() == ' '))
        texto->pop_back();
    if (texto->empty())
        return std::nullopt;
    return texto;
}

Resultado<void> desempaquetar(const fs::path& tarball, const fs::path& destino) {
    // Declared before the reader so that it is destroyed after it: libarchive reads from this
    // descriptor and does not own it.
    auto paquete = abrir_para_leer(tarball, tamano_maximo_paquete);
    if (!paquete)
        return fallo("no se pudo abrir el paquete: " + paquete.error());
    std::unique_ptr<archive, CerrarLectura> lector(archive_read_new());
    std::unique_ptr<archive, CerrarEscritura> escritor(archive_write_disk_new());
    if (!lector || !escritor)
        return fallo("no se pudo preparar el desempaquetado");
    // Just gzip and tar are enabled; the other formats and compressions that libarchive knows stay
    // off.
    archive_read_support_filter_gzip(lector.get());
    archive_read_support_format_tar(lector.get());
    // Sin dueños ni bits especiales; libarchive además se niega a pasar por enlaces y "..".
    archive_write_disk_set_options(escritor.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                       ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                       ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                       ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_fd(lector.get(), paquete->fd(), 1 << 16) != ARCHIVE_OK)
        return fallo(std::string("no se pudo abrir el paquete: ") +
                     archive_error_string(lector.get()));
    // Shared by the whole loop: primer_nivel ties the entries to one folder, and algo records
    // whether something was written below it.
    std::string primer_nivel;
    bool algo = false;
    for (;;) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(lector.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        // A libarchive warning also counts as damage, since it is not ARCHIVE_OK.
        if (r != ARCHIVE_OK)
            return fallo(std::string("paquete dañado: ") + archive_error_string(lector.get()));
        const char* nombre = archive_entry_pathname(e);
        // "./" de un tar hecho desde dentro de la carpeta: nada que escribir.
        if (nombre != nullptr && nombre[0] == '.' &&
            std::string_view(nombre).find_first_not_of("./") == std::string_view::npos &&
            archive_entry_filetype(e) == AE_IFDIR)
            continue;
        // A null name becomes "" and is rejected here, so the messages below can use nombre
        // without testing it.
        auto interior = ruta_interior(nombre ? nombre : "", primer_nivel);
        if (!interior)
            return fallo(interior.error());
        const auto tipo = archive_entry_filetype(e);
        const char* enlace_duro = archive_entry_hardlink(e);
        // A hard link names its target by its path in the archive, so it needs the same
        // translation as the entry: "app/bin/x" becomes "bin/x" under destino. Left as it was, it
        // would be resolved from the working directory.
        if (enlace_duro != nullptr) {
            auto objetivo = ruta_interior(enlace_duro, primer_nivel);
            if (!objetivo)
                return fallo("enlace duro fuera de la carpeta: " + std::string(nombre));
            if (objetivo->empty())
                return fallo("enlace duro a la carpeta: " + std::string(nombre));
            archive_entry_set_hardlink(e, (destino / *objetivo).c_str());
        } else if (tipo == AE_IFLNK) {
            // The target is checked but not rewritten. Being relative, it still resolves once the
            // folder takes the installation's name.
            const char* objetivo = archive_entry_symlink(e);
            if (!destino_de_enlace_seguro(objetivo ? objetivo : ""))
                return fallo("enlace simbólico fuera de la carpeta: " + std::string(nombre));
        } else if (tipo != AE_IFREG && tipo != AE_IFDIR) {
            return fallo("tipo de entrada no admitido en el paquete: " + std::string(nombre));
        }
        // The skipped folder does not set algo, so a package with nothing else in it is reported
        // as empty.
        if (interior->empty()) {
            if (tipo != AE_IFDIR)
                return fallo("el primer nivel del paquete no es una carpeta: " +
                             std::string(nombre));
            continue; // la carpeta de primer nivel es destino
        }
        archive_entry_set_pathname(e, (destino / *interior).c_str());
        // The mask removes setuid, setgid and sticky bits and write access for group and others:
        // 0777 becomes 0755 and 0664 becomes 0644.
        archive_entry_set_perm(e, archive_entry_perm(e) & 0755);
        if (archive_write_header(escritor.get(), e) != ARCHIVE_OK)
            return fallo(std::string("no se pudo desempaquetar ") + *interior + ": " +
                         archive_error_string(escritor.get()));
        if (tipo == AE_IFREG && archive_entry_size(e) > 0) {
            const void* bloque = nullptr;
            std::size_t largo = 0;
            la_int64_t desde = 0;
            for (;;) {
                // Blocks arrive with their offset in desde, so the gaps of a sparse file keep
                // their place. The memory of bloque belongs to the reader and must be used before
                // the next read.
                const int rb = archive_read_data_block(lector.get(), &bloque, &largo, &desde);
                if (rb == ARCHIVE_EOF)
                    break;
                if (rb != ARCHIVE_OK)
                    return fallo(std::string("paquete dañado: ") +
                                 archive_error_string(lector.get()));
                if (archive_write_data_block(escritor.get(), bloque, largo, desde) != ARCHIVE_OK)
                    return fallo(std::string("no se pudo escribir ") + *interior + ": " +
                                 archive_error_string(escritor.get()));
            }
        }
        if (archive_write_finish_entry(escritor.get()) != ARCHIVE_OK)
            return fallo(std::string("no se pudo escribir ") + *interior + ": " +
                         archive_error_string(escritor.get()));
        algo = true;
    }
    // libarchive leaves some folder permissions and times until the close, so it has to succeed
    // before the tree is flushed.
    if (archive_write_close(escritor.get()) != ARCHIVE_OK)
        return fallo(std::string("no se pudo terminar el desempaquetado: ") +
                     archive_error_string(escritor.get()));
    if (!algo)
        return fallo("el paquete está vacío");
    return volcar_arbol(destino);
}

Resultado<void> instalar_paquete(const fs::path& tarball, const fs::path& instalacion) {
    const fs::path padre = instalacion.parent_path();
    borrar_restos(instalacion, ".nueva-");
    // The suffix begins like the prefix given to borrar_restos, which is how a later run finds
    // this folder. mkdtemp writes the final name over the X characters, so it needs a modifiable
    // string.
    std::string plantilla = (padre / nombre_de_trabajo(instalacion, ".nueva-XXXXXX")).string();
    if (mkdtemp(plantilla.data()) == nullptr)
        return fallo(
            error_sistema("no se puede escribir junto a la instalación (" + padre.string() + ")"));
    const fs::path nueva = plantilla;
    // mkdtemp creates the folder with mode 0700. It will become the installed folder, and other
    // users could not enter it.
    chmod(nueva.c_str(), 0755);
    // r keeps the first error: the checks that follow run while it is still a success, and a
    // single exit does the cleanup.
    auto r = desempaquetar(tarball, nueva);
    // Lo desempaquetado tiene que poder arrancar: sin eso la instalación quedaría inservible.
    if (r && !tipo_de_paquete(nueva))
        r = fallo("el paquete no trae el archivo " + std::string(archivo_tipo_paquete));
    if (r && access((nueva / "tinda").c_str(), X_OK) != 0)
        r = fallo("el paquete no trae el ejecutable tinda");
    if (!r) {
        borrar(nueva);
        return r;
    }
    // The error arrives as a return value, so it is copied to errno for error_sistema. The message
    // is built before borrar, which may change errno.
    if (const int error = intercambiar_rutas(nueva, instalacion); error != 0) {
        errno = error;
        const auto e = error_sistema("no se pudo sustituir la instalación");
        borrar(nueva);
        return fallo(e);
    }
    // El intercambio ya está hecho: lo que falle de aquí en adelante no lo deshace.
    (void)volcar(padre, true);
    // After the exchange this path holds the previous installation. It is deleted after the
    // attempt to flush the parent folder, so the old copy is still there while the swap is sent to
    // disk.
    borrar(nueva);
    return {};
}

} // namespace tinda::actualizador
