#pragma once

// El icono de la bandeja y su menú: abrir la ventana, abrir al iniciar sesión, el estado de
// la actualización (que el actualizador convierte en la oferta de reinicio) y salir.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::bandeja {

inline constexpr std::string_view id_bandeja = "tinda";
inline constexpr std::string_view bandeja_abrir = "abrir";
inline constexpr std::string_view bandeja_al_iniciar = "al_iniciar";
inline constexpr std::string_view bandeja_actualizar = "actualizar";
inline constexpr std::string_view bandeja_salir = "salir";

// Cuando el paquete lo instala el gestor de paquetes del sistema, "actualizar" no reinicia:
// abre en el navegador la dirección del paquete nuevo, que pone aquí el actualizador (desde su
// hilo) y lee el manejador de la bandeja (en el principal). Se registra con la bandeja.
class PaqueteOfrecido {
public:
    void poner(std::string url) {
        std::lock_guard<std::mutex> g(mutex_);
        url_ = std::move(url);
    }
    std::optional<std::string> url() const {
        std::lock_guard<std::mutex> g(mutex_);
        return url_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> url_;
};

// Las seis entradas del menú en el idioma, con el estado de "al_iniciar" dado.
std::vector<plataforma::EntradaMenu> entradas_bandeja(Idioma idioma, bool al_iniciar_marcado);

// Crea la bandeja (una vez, al arrancar) y registra el elemento "actualizar" como estado
// compartido. Un error hace fallar el arranque.
Resultado<void> construir_bandeja(plataforma::Aplicacion& app, Idioma idioma);

// El manejador del menú, en el hilo principal; al_iniciar es su propia asa del elemento
// marcable (nada: no hay marca que poner).
void al_elegir_bandeja(plataforma::Aplicacion& app, std::string_view id,
                       plataforma::ElementoMenu* al_iniciar);

} // namespace tinda::bandeja
