#pragma once

// Protegido<T>: datos alcanzables solo bajo su mutex. Un titular que falla con el
// cerrojo tomado lo deja "roto" (envenenado); cada usuario decide qué hacer entonces.

#include <mutex>
#include <optional>
#include <utility>

namespace tinda {

template <class T> class Protegido {
public:
    class Guardia {
    public:
        T& operator*() { return *datos_; }
        T* operator->() { return datos_; }
        bool roto() const { return *roto_; }
        // Marca el cerrojo como roto: el titular no pudo dejar los datos en orden.
        void romper() { *roto_ = true; }

    private:
        friend class Protegido;
        Guardia(std::mutex& m, T* d, bool* r) : cerrojo_(m), datos_(d), roto_(r) {}
        std::unique_lock<std::mutex> cerrojo_;
        T* datos_;
        bool* roto_;
    };

    Protegido() = default;
    explicit Protegido(T valor) : datos_(std::move(valor)) {}
    Protegido(const Protegido&) = delete;
    Protegido& operator=(const Protegido&) = delete;

    // Toma el cerrojo aunque esté roto; el llamador mira roto().
    Guardia bloquear() { return Guardia(mutex_, &datos_, &roto_); }

    // Ejecuta fn bajo el cerrojo; si fn lanza, el cerrojo queda roto y la excepción sigue.
    template <class F> auto con(F&& fn) {
        auto g = bloquear();
        try {
            return fn(*g);
        } catch (...) {
            g.romper();
            throw;
        }
    }

    // Copia bajo el cerrojo, o nada si está roto.
    std::optional<T> copia() {
        auto g = bloquear();
        if (g.roto())
            return std::nullopt;
        return *g;
    }

private:
    std::mutex mutex_;
    T datos_{};
    bool roto_ = false;
};

} // namespace tinda
