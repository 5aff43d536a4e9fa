#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>

namespace tinda::prueba {

// Carpeta temporal que se borra al salir del ámbito.
class CarpetaTemporal {
public:
    CarpetaTemporal() {
        std::string plantilla =
            (std::filesystem::temp_directory_path() / "tinda-prueba-XXXXXX").string();
        ruta_ = mkdtemp(plantilla.data());
    }
    ~CarpetaTemporal() {
        std::error_code ec;
        std::filesystem::remove_all(ruta_, ec);
    }
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::filesystem::path& ruta() const { return ruta_; }

private:
    std::filesystem::path ruta_;
};

} // namespace tinda::prueba
