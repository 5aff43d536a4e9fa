#pragma once

// Las respuestas "siempre" del usuario, por origen y tipo, en un archivo propio de la carpeta
// de configuración ("permisos.json", 0600). Solo micrófono y cámara: la pantalla se pregunta
// siempre. Un archivo dañado es como ninguno: se vuelve a preguntar.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/permisos/decision.hpp"

namespace tinda::permisos {

inline constexpr std::uint64_t tamano_maximo_recordados = std::uint64_t{64} * 1024;

class Recordados {
public:
    // Micrófono y cámara a la vez: permitido si lo están los dos, denegado si lo está alguno.
    Recordado consultar(const std::string& origen, plataforma::TipoPermiso tipo) const;
    // Falso si ese tipo no se recuerda (la pantalla, lo que no es captura).
    bool recordar(const std::string& origen, plataforma::TipoPermiso tipo, bool permitir);
    bool vacio() const { return mapa_.empty(); }
    void olvidar() { mapa_.clear(); }

    std::string escribir() const;
    // Todo o nada: una entrada que no vale daña el archivo entero.
    static Resultado<Recordados> leer(std::string_view texto);

private:
    // origen serializado → "microfono" | "camara" → permitir
    std::map<std::string, std::map<std::string, bool>> mapa_;
};

std::optional<std::filesystem::path>
ruta_recordados(const std::optional<std::filesystem::path>& carpeta_configuracion);

// Sin archivo o dañado: vacío (lo dañado se registra).
Recordados cargar_recordados(const std::optional<std::filesystem::path>& ruta);
Resultado<void> guardar_recordados(const std::optional<std::filesystem::path>& ruta,
                                   const Recordados& recordados);

} // namespace tinda::permisos
