#pragma once

// Firmas minisign con libsodium. La clave pública y la firma llegan como Base64 del archivo
// entero que escribe minisign (".pub" y ".minisig"). Se admiten las dos formas de firma:
// Ed25519 sobre el BLAKE2b-512 del archivo ("ED") y la antigua sobre el archivo entero ("Ed").

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"

namespace tinda::actualizador {

struct ClavePublica {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> clave{};
};

struct Firma {
    bool prehash = true;
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 64> firma{};
    std::string comentario_confianza;
    std::array<std::uint8_t, 64> firma_global{};
};

Resultado<ClavePublica> leer_clave_publica(std::string_view base64);
Resultado<Firma> leer_firma(std::string_view base64);

// El archivo se lee por trozos (la forma antigua lo proyecta en memoria). Comprueba el id de
// la clave, la firma del archivo y la del comentario de confianza.
Resultado<void> verificar_archivo(const ClavePublica& clave, const Firma& firma,
                                  const std::filesystem::path& archivo);

// Solo el id de la clave y la firma del comentario de confianza: no hace falta el archivo,
// así se puede leer el comentario antes de descargar nada.
Resultado<void> verificar_comentario(const ClavePublica& clave, const Firma& firma);

} // namespace tinda::actualizador
