#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"

namespace tinda {

// Un descriptor que se cierra al salir del ámbito.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& otro) noexcept : fd_(otro.soltar()) {}
    Descriptor& operator=(Descriptor&& otro) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }
    // Lo deja de cerrar y lo devuelve.
    int soltar();

private:
    int fd_ = -1;
};

// Un enlace simbólico en el último componente de la ruta: se rechaza o se sigue.
enum class EnlaceFinal { Rechazar, Seguir };

// Abre para leer un archivo que otro pudo dejar ahí: solo un archivo normal de como mucho
// `tope` bytes, sin quedarse nunca esperando (una FIFO bloquea open() para siempre) y sin abrir
// siquiera un dispositivo. El fallo dice por qué (no existe, es un enlace, no es un archivo
// normal, pasa del tope...).
Resultado<Descriptor> abrir_para_leer(const std::filesystem::path& ruta, std::uint64_t tope,
                                      EnlaceFinal enlace = EnlaceFinal::Rechazar);

// El contenido de un archivo así; nada si no existe (ni él ni su carpeta). Lo demás es un
// fallo con el motivo, que quien llama trata como un archivo dañado.
Resultado<std::optional<std::string>> leer_archivo(const std::filesystem::path& ruta,
                                                   std::uint64_t tope,
                                                   EnlaceFinal enlace = EnlaceFinal::Rechazar);

// Para lo que escribe el propio programa (y las pruebas): el contenido, siguiendo enlaces, con
// un tope holgado; nada si no existe o no vale.
std::optional<std::string> leer_archivo(const std::filesystem::path& ruta);

// Sustituye el archivo entero a través de un temporal en la misma carpeta (escrito, volcado
// a disco y renombrado encima): un fallo a medias nunca lo deja dañado ni vacío. Crea las
// carpetas que falten. El error es el texto del sistema. Con modo, el archivo queda con esos
// permisos; sin él, con los del que sustituye (0644 si es nuevo).
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& ruta, std::string_view texto,
                                         std::optional<unsigned> modo = std::nullopt);

// Una carpeta solo de este usuario (0700), creada con sus padres si falta. Una que ya existe
// (o a la que lleva un enlace) ha de ser de este usuario; si otros tienen acceso, se le quita
// (corregir) o se rechaza.
enum class AccesoAjeno { Corregir, Rechazar };
Resultado<void> asegurar_carpeta_privada(const std::filesystem::path& ruta, AccesoAjeno ajeno);

} // namespace tinda
