#include "linux/inicio_sesion.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <glib.h>

#include "fuzz_comun.hpp"

namespace {

// Los códigos de campo como los expande GLib al lanzar una entrada (GDesktopAppInfo): un "%"
// y el carácter siguiente. La entrada del autoarranque no lleva más código que "%%".
bool expandir_codigos(const char* exec, std::string& salida) {
    for (const char* p = exec; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] != '\0') {
            if (p[1] != '%')
                return false;
            salida += '%';
            ++p;
        } else {
            salida += *p;
        }
    }
    return true;
}

} // namespace

// La línea Exec de una entrada de autoarranque admitida, leída por GLib (GKeyFile, los códigos de
// campo y g_shell_parse_argv, como GDesktopAppInfo), da un solo argumento: la ruta original.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
    const std::string ruta(reinterpret_cast<const char*>(datos), tam);
    // Una ruta del sistema no lleva ceros ni está vacía.
    if (ruta.empty() || ruta.find('\0') != std::string::npos)
        return 0;
    // Las rutas que GLib no podría lanzar se rechazan antes de escribir nada.
    if (!tinda::ruta_lanzable(ruta))
        return 0;
    const std::string entrada = tinda::entrada_autoarranque(ruta, "Tinda", "tinda");

    g_autoptr(GKeyFile) archivo = g_key_file_new();
    GError* error = nullptr;
    const bool cargado =
        g_key_file_load_from_data(archivo, entrada.data(), entrada.size(), G_KEY_FILE_NONE, &error);
    if (!cargado)
        std::fprintf(stderr, "GKeyFile: %s\n", error->message);
    EXIGIR(cargado);
    g_autofree char* exec = g_key_file_get_string(archivo, "Desktop Entry", "Exec", &error);
    if (exec == nullptr)
        std::fprintf(stderr, "Exec: %s\n", error->message);
    EXIGIR(exec != nullptr);
    g_autofree char* nombre = g_key_file_get_string(archivo, "Desktop Entry", "Name", nullptr);
    EXIGIR(nombre != nullptr && std::string_view(nombre) == "Tinda");

    std::string expandido;
    EXIGIR(expandir_codigos(exec, expandido));
    int argc = 0;
    g_auto(GStrv) argv = nullptr;
    const bool analizado = g_shell_parse_argv(expandido.c_str(), &argc, &argv, &error);
    if (!analizado)
        std::fprintf(stderr, "g_shell_parse_argv: %s\n", error->message);
    EXIGIR(analizado);
    EXIGIR(argc == 1);
    EXIGIR(argv[0] == ruta);
    return 0;
}
