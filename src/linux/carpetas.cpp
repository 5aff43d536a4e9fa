/*
 * Resolves the per-user folders and, for some of them, makes sure they are private. Environment
 * values come through the LectorEntorno passed in, and carpeta_xdg is the shared step: the
 * variable if usable, otherwise the home folder plus a fallback. The functions for single folders
 * only compute paths, while asegurar_carpetas_privadas and carpeta_cerrojo also act on the disk. A
 * missing home travels up as nullopt until those two turn it into an error text.
 */
#include "linux/carpetas.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "nucleo/comun/archivos.hpp"

namespace tinda {

std::optional<std::string> entorno_del_proceso(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (v == nullptr)
        return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer from
    // getenv. A variable set to nothing gives an empty string, not nullopt, so callers test for
    // both.
    return std::string(v);
}

namespace {

bool absoluta(const std::optional<std::string>& v) {
    return v && !v->empty() && std::filesystem::path(*v).is_absolute();
}

std::optional<std::filesystem::path> personal_de_la_base() {
    long tam = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no size; 16384 bytes are used then.
    std::vector<char> buf(tam > 0 ? static_cast<std::size_t>(tam) : 16384);
    passwd pw{};
    passwd* res = nullptr;
    // An unknown user is reported as a return of 0 with res left null, so both have to be checked.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) != 0 || res == nullptr ||
        res->pw_dir == nullptr || res->pw_dir[0] != '/')
        return std::nullopt;
    // pw_dir points into buf, so the path is built before the buffer goes away.
    return std::filesystem::path(res->pw_dir);
}

} // namespace

std::optional<std::filesystem::path> carpeta_personal(const LectorEntorno& entorno) {
    auto home = entorno("HOME");
    if (absoluta(home))
        return std::filesystem::path(*home);
    return personal_de_la_base();
}

std::optional<std::filesystem::path> carpeta_xdg(const LectorEntorno& entorno, const char* variable,
                                                 std::string_view respaldo) {
    // Una ruta relativa en una variable XDG no vale: la especificación pide ignorarla.
    auto v = entorno(variable);
    if (absoluta(v))
        return std::filesystem::path(*v);
    auto home = carpeta_personal(entorno);
    if (!home)
        return std::nullopt;
    // The fallback must be relative: joining an absolute path with operator/ would discard the
    // home folder.
    return *home / respaldo;
}

std::optional<std::filesystem::path> carpeta_configuracion(const LectorEntorno& entorno,
                                                           std::string_view id_paquete) {
    auto base = carpeta_xdg(entorno, "XDG_CONFIG_HOME", ".config");
    if (!base)
        return std::nullopt;
    return *base / id_paquete;
}

std::optional<std::filesystem::path> carpeta_registros(const LectorEntorno& entorno,
                                                       std::string_view id_paquete) {
    auto base = carpeta_xdg(entorno, "XDG_STATE_HOME", ".local/state");
    if (!base)
        return std::nullopt;
    return *base / id_paquete;
}

std::optional<std::filesystem::path> carpeta_datos(const LectorEntorno& entorno,
                                                   std::string_view id_paquete) {
    auto base = carpeta_xdg(entorno, "XDG_DATA_HOME", ".local/share");
    if (!base)
        return std::nullopt;
    return *base / id_paquete;
}

std::optional<std::filesystem::path> carpeta_cache(const LectorEntorno& entorno,
                                                   std::string_view id_paquete) {
    auto base = carpeta_xdg(entorno, "XDG_CACHE_HOME", ".cache");
    if (!base)
        return std::nullopt;
    return *base / id_paquete;
}

namespace {

Resultado<std::filesystem::path> privada(const std::optional<std::filesystem::path>& carpeta) {
    if (!carpeta)
        return fallo("sin carpeta personal");
    if (auto r = asegurar_carpeta_privada(*carpeta, AccesoAjeno::Corregir); !r)
        return fallo(r.error());
    return *carpeta;
}

} // namespace

// The three folders are handled independently, so a failure in one leaves its error in that field
// and the others are still prepared.
CarpetasPrivadas asegurar_carpetas_privadas(const LectorEntorno& entorno,
                                            std::string_view id_paquete) {
    // Con la carpeta cerrada, lo de dentro queda fuera del alcance de otros aunque se creara
    // legible (WebKit y las versiones anteriores crean sus archivos con la umask).
    return {privada(carpeta_configuracion(entorno, id_paquete)),
            privada(carpeta_datos(entorno, id_paquete)),
            privada(carpeta_cache(entorno, id_paquete))};
}

Resultado<std::filesystem::path> carpeta_cerrojo(const LectorEntorno& entorno,
                                                 std::string_view id_paquete) {
    // The runtime folder is returned as it is, with no subfolder for the id, unlike the cache
    // branch below.
    if (auto runtime = entorno("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && runtime->front() == '/')
        return std::filesystem::path(*runtime);
    auto cache = carpeta_xdg(entorno, "XDG_CACHE_HOME", ".cache");
    if (!cache)
        return fallo("sin carpeta personal");
    auto carpeta = *cache / id_paquete / "instancia";
    // Tightening the mode here would not be enough: whoever had already opened a file inside would
    // keep its descriptor, and with it any lock.
    if (auto r = asegurar_carpeta_privada(carpeta, AccesoAjeno::Rechazar); !r)
        return fallo(r.error());
    return carpeta;
}

} // namespace tinda
