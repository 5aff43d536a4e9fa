#pragma once

// Registro del estado compartido de la aplicación: un objeto por tipo, registrado una vez y
// alcanzable desde cualquier hilo.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tinda::plataforma {

class EstadoCompartido {
public:
    // Falso si ya había uno de ese tipo (no se sustituye).
    template <class T> bool registrar(std::shared_ptr<T> valor) {
        std::lock_guard<std::mutex> g(mutex_);
        return mapa_.emplace(std::type_index(typeid(T)), std::move(valor)).second;
    }

    template <class T> std::shared_ptr<T> obtener() const {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = mapa_.find(std::type_index(typeid(T)));
        if (it == mapa_.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    // El de ese tipo; si no había, uno nuevo construido por defecto, registrado en el acto.
    template <class T> std::shared_ptr<T> obtener_o_crear() {
        std::lock_guard<std::mutex> g(mutex_);
        auto [it, nuevo] = mapa_.try_emplace(std::type_index(typeid(T)));
        if (nuevo)
            it->second = std::make_shared<T>();
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::any> mapa_;
};

} // namespace tinda::plataforma
