#include "nucleo/comun/texto.hpp"

namespace tinda {

bool es_utf8_valido(std::string_view s) {
    std::size_t i = 0;
    const auto n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t largo;
        unsigned char min2 = 0x80, max2 = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            largo = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            largo = 3;
            if (c == 0xE0)
                min2 = 0xA0;
            else if (c == 0xED)
                max2 = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            largo = 4;
            if (c == 0xF0)
                min2 = 0x90;
            else if (c == 0xF4)
                max2 = 0x8F;
        } else {
            return false;
        }
        if (i + largo > n)
            return false;
        auto c2 = static_cast<unsigned char>(s[i + 1]);
        if (c2 < min2 || c2 > max2)
            return false;
        for (std::size_t k = 2; k < largo; ++k) {
            auto ck = static_cast<unsigned char>(s[i + k]);
            if (ck < 0x80 || ck > 0xBF)
                return false;
        }
        i += largo;
    }
    return true;
}

std::string sustituir(std::string texto, std::string_view clave, std::string_view valor) {
    const std::string marca = "{" + std::string(clave) + "}";
    std::size_t pos = 0;
    while ((pos = texto.find(marca, pos)) != std::string::npos) {
        texto.replace(pos, marca.size(), valor);
        pos += valor.size();
    }
    return texto;
}

} // namespace tinda
