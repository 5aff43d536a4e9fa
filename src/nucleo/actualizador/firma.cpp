/*
 * Reads minisign public keys and signatures, and checks a package file against them with
 * libsodium. Each input is a whole minisign file wrapped in one more Base64 layer: the outer layer
 * is undone, the text is split into lines, and the key or signature line is decoded again into
 * fixed-size fields. A package passes when the key ids match, the file signature verifies and the
 * global signature over the trusted comment verifies as well. The comment check can also run
 * alone, which lets a caller judge the signed comment before it has the file.
 */
#include "nucleo/actualizador/firma.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nucleo/actualizador/actualizador.hpp"
#include "nucleo/comun/archivos.hpp"

namespace tinda::actualizador {

namespace {

// The static runs sodium_init once, even with several threads calling, and keeps its outcome, so a
// failure is not retried. A return of 1 means already initialised, hence >= 0.
bool iniciar_sodio() {
    static const bool listo = sodium_init() >= 0;
    return listo;
}

std::optional<std::vector<std::uint8_t>> de_base64(std::string_view texto) {
    // The extra 3 bytes make up for the truncating division: 7 characters give 1 * 3 + 3 = 6 bytes
    // of room, enough for the 5 they can hold.
    std::vector<std::uint8_t> bytes(texto.size() / 4 * 3 + 3);
    std::size_t largo = 0;
    const char* fin = nullptr;
    // With an end pointer given, libsodium stops at the first foreign character and still reports
    // success, so comparing it with the end of the text is what rejects trailing bytes, a final
    // newline included.
    if (sodium_base642bin(bytes.data(), bytes.size(), texto.data(), texto.size(), nullptr, &largo,
                          &fin, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fin != texto.data() + texto.size())
        return std::nullopt;
    bytes.resize(largo);
    return bytes;
}

// Las líneas del archivo, sin "\r" final; la última vacía tras un "\n" final no cuenta.
std::vector<std::string_view> lineas(std::string_view texto) {
    std::vector<std::string_view> r;
    while (!texto.empty()) {
        const auto n = texto.find('\n');
        auto l = texto.substr(0, n);
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        r.push_back(l);
        if (n == std::string_view::npos)
            break;
        texto.remove_prefix(n + 1);
    }
    return r;
}

bool empieza(std::string_view s, std::string_view p) {
    // substr clamps to the length of s, so a text shorter than the prefix simply does not match.
    return s.substr(0, p.size()) == p;
}

// El archivo de minisign guardado como Base64 en un solo texto.
std::optional<std::string> archivo_de_base64(std::string_view base64) {
    auto bytes = de_base64(base64);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Hashes from the descriptor's current position in 64 KiB blocks, so memory use does not grow with
// the package. The digest is unkeyed and 64 bytes long, the form minisign signs in prehashed mode.
Resultado<std::array<std::uint8_t, 64>> blake2b_archivo(int fd) {
    crypto_generichash_state estado;
    crypto_generichash_init(&estado, nullptr, 0, 64);
    std::vector<std::uint8_t> bufer(1 << 16);
    for (;;) {
        const ssize_t n = read(fd, bufer.data(), bufer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fallo(std::string("no se pudo leer el paquete: ") + std::strerror(errno));
        }
        if (n == 0)
            break;
        crypto_generichash_update(&estado, bufer.data(), static_cast<std::size_t>(n));
    }
    std::array<std::uint8_t, 64> h{};
    crypto_generichash_final(&estado, h.data(), h.size());
    return h;
}

} // namespace

Resultado<ClavePublica> leer_clave_publica(std::string_view base64) {
    if (!iniciar_sodio())
        return fallo("no se pudo iniciar libsodium");
    const auto texto = archivo_de_base64(base64);
    if (!texto)
        return fallo("clave pública no válida: no es Base64");
    const auto l = lineas(*texto);
    if (l.size() < 2 || !empieza(l[0], "untrusted comment:"))
        return fallo("clave pública no válida: no es un archivo de clave de minisign");
    const auto bytes = de_base64(l[1]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, which explains offsets 2 and
    // 10 below.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fallo("clave pública no válida: la línea de la clave está mal formada");
    ClavePublica c;
    std::memcpy(c.id.data(), bytes->data() + 2, 8);
    std::memcpy(c.clave.data(), bytes->data() + 10, 32);
    return c;
}

Resultado<Firma> leer_firma(std::string_view base64) {
    if (!iniciar_sodio())
        return fallo("no se pudo iniciar libsodium");
    const auto texto = archivo_de_base64(base64);
    if (!texto)
        return fallo("firma no válida: no es Base64");
    const auto l = lineas(*texto);
    constexpr std::string_view confianza = "trusted comment: ";
    if (l.size() < 4 || !empieza(l[0], "untrusted comment:") || !empieza(l[2], confianza))
        return fallo("firma no válida: no es un archivo de firma de minisign");
    const auto firma = de_base64(l[1]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    if (!firma || firma->size() != 74)
        return fallo("firma no válida: la línea de la firma está mal formada");
    Firma f;
    // "ED" signs the BLAKE2b digest of the file, "Ed" the file's own bytes; the flag selects the
    // matching branch in verificar_archivo.
    if ((*firma)[0] == 'E' && (*firma)[1] == 'D')
        f.prehash = true;
    else if ((*firma)[0] == 'E' && (*firma)[1] == 'd')
        f.prehash = false;
    else
        return fallo("firma no válida: algoritmo desconocido");
    std::memcpy(f.id.data(), firma->data() + 2, 8);
    std::memcpy(f.firma.data(), firma->data() + 10, 64);
    // Stored without its prefix or line ending, because the global signature covers the comment
    // text alone.
    f.comentario_confianza = std::string(l[2].substr(confianza.size()));
    const auto global = de_base64(l[3]);
    if (!global || global->size() != 64)
        return fallo("firma no válida: la firma del comentario de confianza está mal formada");
    std::memcpy(f.firma_global.data(), global->data(), 64);
    return f;
}

Resultado<void> verificar_archivo(const ClavePublica& clave, const Firma& firma,
                                  const std::filesystem::path& archivo) {
    if (!iniciar_sodio())
        return fallo("no se pudo iniciar libsodium");
    if (clave.id != firma.id)
        return fallo("la firma es de otra clave (el id de clave no coincide)");
    // Se vuelve a abrir por la ruta: en su sitio podría haber ya otra cosa.
    auto abierto = abrir_para_leer(archivo, tamano_maximo_paquete);
    if (!abierto)
        return fallo("no se pudo abrir el paquete: " + abierto.error());
    const Descriptor& d = *abierto;
    bool valida = false;
    if (firma.prehash) {
        auto h = blake2b_archivo(d.fd());
        if (!h)
            return fallo(h.error());
        valida = crypto_sign_verify_detached(firma.firma.data(), h->data(), h->size(),
                                             clave.clave.data()) == 0;
    } else {
        // This mode needs the whole message as one contiguous block, so the file is mapped instead
        // of being read into a buffer.
        struct stat st {};
        if (fstat(d.fd(), &st) != 0)
            return fallo(std::string("no se pudo leer el paquete: ") + std::strerror(errno));
        const auto largo = static_cast<std::size_t>(st.st_size);
        const unsigned char vacio = 0;
        // mmap rejects a length of zero, so an empty file skips it and is verified through the
        // address of vacio with length 0.
        void* mapa = largo == 0 ? nullptr : mmap(nullptr, largo, PROT_READ, MAP_PRIVATE, d.fd(), 0);
        if (mapa == MAP_FAILED)
            return fallo(std::string("no se pudo leer el paquete: ") + std::strerror(errno));
        valida = crypto_sign_verify_detached(
                     firma.firma.data(), mapa ? static_cast<const unsigned char*>(mapa) : &vacio,
                     largo, clave.clave.data()) == 0;
        if (mapa)
            munmap(mapa, largo);
    }
    if (!valida)
        return fallo("la firma del paquete no es válida");
    // A valid file signature is not enough: the comment must carry the same key's signature too.
    return verificar_comentario(clave, firma);
}

Resultado<void> verificar_comentario(const ClavePublica& clave, const Firma& firma) {
    if (!iniciar_sodio())
        return fallo("no se pudo iniciar libsodium");
    if (clave.id != firma.id)
        return fallo("la firma es de otra clave (el id de clave no coincide)");
    // La firma global cubre la firma del archivo y el comentario de confianza.
    std::vector<std::uint8_t> global(firma.firma.begin(), firma.firma.end());
    // The order matters: 64 signature bytes, then the comment. A 30-byte comment makes a 94-byte
    // message, and this binding stops a comment from being moved to another file's signature.
    global.insert(global.end(), firma.comentario_confianza.begin(),
                  firma.comentario_confianza.end());
    if (crypto_sign_verify_detached(firma.firma_global.data(), global.data(), global.size(),
                                    clave.clave.data()) != 0)
        return fallo("la firma del comentario de confianza no es válida");
    return {};
}

} // namespace tinda::actualizador
