#include "nucleo/descargas/nombres.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz_comun.hpp"
#include "nucleo/comun/texto.hpp"

namespace fs = std::filesystem;
namespace des = tinda::descargas;

namespace {

// Propiedad White_Space de Unicode.
bool blanco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Un nombre seguro: no vacío, sin carpetas ni controles, sin blancos en los extremos ni
// punto delante (leído con el lector estricto), y estable si se sanea otra vez.
void revisar_nombre(const std::string& n) {
    EXIGIR(!n.empty());
    EXIGIR(n != "." && n != "..");
    EXIGIR(n.front() != '.');
    for (std::size_t i = 0; i < n.size();) {
        const auto c = tinda::leer_utf8(n, i);
        if (c.valido) {
            EXIGIR(c.punto > 0x1F && !(c.punto >= 0x7F && c.punto <= 0x9F));
            EXIGIR(c.punto != '/' && c.punto != '\\' && c.punto != ':');
        }
        i += c.largo;
    }
    const auto primero = tinda::leer_utf8(n, 0);
    EXIGIR(!(primero.valido && blanco(primero.punto)));
    std::size_t ultimo = n.size() - 1;
    while (ultimo > 0 && (static_cast<unsigned char>(n[ultimo]) & 0xC0) == 0x80 &&
           n.size() - ultimo < 4)
        --ultimo;
    const auto fin = tinda::leer_utf8(n, ultimo);
    EXIGIR(!(fin.valido && ultimo + fin.largo == n.size() && blanco(fin.punto)));
    EXIGIR(des::nombre_seguro(n) == n);
}

// Carpeta temporal propia, vaciada en cada entrada.
const fs::path& carpeta() {
    static const fs::path c = [] {
        char plantilla[] = "/tmp/tinda_fuzz_nombresXXXXXX";
        EXIGIR(mkdtemp(plantilla) != nullptr);
        return fs::path(plantilla);
    }();
    return c;
}

void crear(const fs::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        std::fprintf(stderr, "no se pudo crear %s: %s\n", ruta.c_str(), std::strerror(errno));
    EXIGIR(fd >= 0);
    ::close(fd);
}

// El destino está en la carpeta, no existía ni estaba reservado, se reserva, y se pueden crear
// él y su parcial.
fs::path revisar_destino(std::string_view nombre, des::Reservas& reservas) {
    const auto antes = reservas;
    const fs::path destino = des::destino_libre(carpeta(), nombre, reservas);
    EXIGIR(destino.parent_path() == carpeta());
    EXIGIR(antes.count(destino) == 0);
    EXIGIR(reservas.count(destino) == 1 && reservas.size() == antes.size() + 1);
    crear(des::ruta_parcial(destino));
    crear(destino);
    return destino;
}

} // namespace

// El nombre seguro y luego el destino libre: dos descargas con el mismo nombre y una tercera
// reservada sin crear nunca comparten destino ni pisan un archivo.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view nombre(reinterpret_cast<const char*>(datos), tam);
    const std::string seguro = des::nombre_seguro(nombre);
    revisar_nombre(seguro);

    des::Reservas reservas;
    const fs::path primero = revisar_destino(nombre, reservas);
    // El nombre seguro tal cual mientras quepa con " (9999)" y el sufijo del parcial; si no,
    // recortado, y el parcial siempre cabe.
    const auto limite = static_cast<std::size_t>(::pathconf(carpeta().c_str(), _PC_NAME_MAX));
    const std::size_t fijo = std::string_view(" (9999)").size() + des::sufijo_parcial.size();
    if (seguro.size() + fijo <= limite)
        EXIGIR(primero.filename() == seguro);
    EXIGIR(des::ruta_parcial(primero).filename().string().size() <= limite);
    const fs::path segundo = revisar_destino(nombre, reservas);
    EXIGIR(segundo != primero);
    // Reservado pero no creado: el siguiente tampoco lo toma.
    fs::remove(segundo);
    const fs::path tercero = revisar_destino(nombre, reservas);
    EXIGIR(tercero != segundo && tercero != primero);
    EXIGIR(des::ruta_parcial(primero).string() == primero.string() + ".tindadescarga");

    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta(), ec))
        fs::remove(e.path(), ec);
    return 0;
}
