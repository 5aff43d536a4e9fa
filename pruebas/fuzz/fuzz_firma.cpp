#include "nucleo/actualizador/firma.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include <sodium.h>

#include "fuzz_comun.hpp"

namespace act = tinda::actualizador;

namespace {

std::string base64(const void* datos, std::size_t tam) {
    std::string s(sodium_base64_encoded_len(tam, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(s.data(), s.size(), static_cast<const unsigned char*>(datos), tam,
                      sodium_base64_VARIANT_ORIGINAL);
    s.resize(s.size() - 1); // sin el cero final
    return s;
}

std::string base64(std::string_view s) {
    return base64(s.data(), s.size());
}

// Una clave fija y un paquete pequeño firmado con ella: una firma que verifica tiene que ser
// exactamente la de la clave (Ed25519 es determinista y libsodium rechaza las maleables).
struct Fijo {
    unsigned char publica[crypto_sign_PUBLICKEYBYTES];
    unsigned char secreta[crypto_sign_SECRETKEYBYTES];
    std::string paquete;
    act::ClavePublica clave;

    Fijo() {
        EXIGIR(sodium_init() >= 0);
        unsigned char semilla[crypto_sign_SEEDBYTES] = {};
        for (std::size_t i = 0; i < sizeof semilla; ++i)
            semilla[i] = static_cast<unsigned char>(i);
        crypto_sign_seed_keypair(publica, secreta, semilla);
        for (std::size_t i = 0; i < clave.id.size(); ++i)
            clave.id[i] = static_cast<std::uint8_t>(0xA0 + i);
        std::copy(publica, publica + sizeof publica, clave.clave.begin());
        char plantilla[] = "/tmp/tinda_fuzz_paqueteXXXXXX";
        const int fd = mkstemp(plantilla);
        EXIGIR(fd >= 0);
        close(fd);
        paquete = plantilla;
        std::ofstream(paquete, std::ios::binary) << "paquete de prueba\n";
    }
    ~Fijo() { unlink(paquete.c_str()); }

    std::array<std::uint8_t, 64> firmar(const unsigned char* m, std::size_t n) const {
        std::array<std::uint8_t, 64> f{};
        crypto_sign_detached(f.data(), nullptr, m, n, secreta);
        return f;
    }

    std::array<std::uint8_t, 64> firma_esperada(bool prehash) const {
        const std::string contenido = "paquete de prueba\n";
        const auto* m = reinterpret_cast<const unsigned char*>(contenido.data());
        if (!prehash)
            return firmar(m, contenido.size());
        unsigned char h[64];
        crypto_generichash(h, sizeof h, m, contenido.size(), nullptr, 0);
        return firmar(h, sizeof h);
    }
};

const Fijo& fijo() {
    static const Fijo f;
    return f;
}

void revisar_clave(std::string_view base64_archivo) {
    const auto c = act::leer_clave_publica(base64_archivo);
    if (!c) {
        EXIGIR(!c.error().empty());
        return;
    }
    // Escrita de nuevo como la escribe minisign, se lee igual.
    std::string linea = "Ed";
    linea.append(reinterpret_cast<const char*>(c->id.data()), c->id.size());
    linea.append(reinterpret_cast<const char*>(c->clave.data()), c->clave.size());
    const auto otra =
        act::leer_clave_publica(base64("untrusted comment: clave\n" + base64(linea) + "\n"));
    EXIGIR(otra && otra->id == c->id && otra->clave == c->clave);
}

void revisar_firma(std::string_view base64_archivo) {
    const auto f = act::leer_firma(base64_archivo);
    if (!f) {
        EXIGIR(!f.error().empty());
        return;
    }
    EXIGIR(f->comentario_confianza.find('\n') == std::string::npos);
    std::string linea = f->prehash ? "ED" : "Ed";
    linea.append(reinterpret_cast<const char*>(f->id.data()), f->id.size());
    linea.append(reinterpret_cast<const char*>(f->firma.data()), f->firma.size());
    // Con "\r\n": el lector quita un solo "\r", así que el comentario vuelve entero.
    const std::string archivo = "untrusted comment: firma\r\n" + base64(linea) +
                                "\r\ntrusted comment: " + f->comentario_confianza + "\r\n" +
                                base64(f->firma_global.data(), f->firma_global.size()) + "\r\n";
    const auto otra = act::leer_firma(base64(archivo));
    EXIGIR(otra.has_value());
    EXIGIR(otra->prehash == f->prehash && otra->id == f->id && otra->firma == f->firma &&
           otra->comentario_confianza == f->comentario_confianza &&
           otra->firma_global == f->firma_global);

    const Fijo& k = fijo();
    if (!act::verificar_archivo(k.clave, *f, k.paquete))
        return;
    // Aceptada: solo puede ser la firma auténtica del paquete y del comentario.
    EXIGIR(f->id == k.clave.id);
    EXIGIR(f->firma == k.firma_esperada(f->prehash));
    std::string global(f->firma.begin(), f->firma.end());
    global += f->comentario_confianza;
    EXIGIR(f->firma_global ==
           k.firmar(reinterpret_cast<const unsigned char*>(global.data()), global.size()));
}

} // namespace

// La clave pública y la firma de minisign, tal como llegan (Base64 del archivo): la entrada
// vale como el archivo y como el Base64 mismo.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view entrada(reinterpret_cast<const char*>(datos), tam);
    const std::string codificada = base64(entrada);
    revisar_clave(codificada);
    revisar_clave(entrada);
    revisar_firma(codificada);
    revisar_firma(entrada);
    return 0;
}
