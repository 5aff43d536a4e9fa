#include "linux/carpetas_usuario.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_comun.hpp"

namespace fs = std::filesystem;

namespace {

// La línea tal como la escribe xdg-user-dirs: entre comillas, con '"', '\', '$' y '`'
// escapados, y con $HOME delante si está dentro de la carpeta personal.
std::string linea_user_dirs(const std::string& ruta) {
    std::string s = "XDG_DOWNLOAD_DIR=\"";
    for (char c : ruta) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            s += '\\';
        s += c;
    }
    return s + "\"";
}

} // namespace

// user-dirs.dirs: lo leído es una ruta absoluta, y una línea posterior escrita como la escribe
// xdg-user-dirs manda y devuelve esa misma ruta.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
    static const fs::path personal = "/home/prueba";
    const auto leida = tinda::leer_user_dirs(texto, personal);
    if (!leida)
        return 0;
    const std::string ruta = leida->string();
    EXIGIR(leida->is_absolute());
    // Un cero dentro no es una ruta: el sistema la cortaría ahí.
    EXIGIR(ruta.find('\0') == std::string::npos);
    EXIGIR(ruta.find('\n') == std::string::npos);
    // La misma ruta, escrita de nuevo al final, se lee igual (también sola).
    const std::string linea = linea_user_dirs(ruta);
    EXIGIR(tinda::leer_user_dirs(linea, personal) == leida);
    EXIGIR(tinda::leer_user_dirs(std::string(texto) + "\n" + linea + "\n", personal) == leida);
    // Con $HOME delante, la misma ruta dentro de la carpeta personal.
    const std::string con_home = "XDG_DOWNLOAD_DIR=\"$HOME/x\"";
    EXIGIR(tinda::leer_user_dirs(std::string(texto) + "\n" + con_home, personal) == personal / "x");
    return 0;
}
