#pragma once

// Resultado<T>: éxito o un texto de error. Solo se usan los miembros que std::expected
// también tiene, para que cambiar de biblioteca sea tocar este archivo.

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace tinda {

template <class T> class [[nodiscard]] Resultado : public tl::expected<T, std::string> {
public:
    using tl::expected<T, std::string>::expected;
    Resultado(tl::expected<T, std::string> e) : tl::expected<T, std::string>(std::move(e)) {}
};

using Fallo = tl::unexpected<std::string>;

inline Fallo fallo(std::string texto) {
    return Fallo(std::move(texto));
}

} // namespace tinda
