/*
 * Decides whether the web view composites on the GPU, in two halves. graficos_del_sistema probes
 * device nodes and sysfs into a plain Graficos, and decidir_aceleracion turns that and the
 * environment into a verdict with its reason. The second half touches no device, so it can run on
 * made-up input. Precedence is fixed: the program's own variable, Mesa's software switch, a usable
 * render node, then the NVIDIA control node.
 */
#include "linux/aceleracion.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/ioctl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tinda {

namespace {

std::string en_minusculas(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Como lee Mesa sus variables booleanas.
bool verdadera_para_mesa(const std::optional<std::string>& valor) {
    if (!valor)
        return false;
    const auto v = en_minusculas(*valor);
    return v == "1" || v == "true" || v == "yes" || v == "y";
}

// Nodos de render que no son una GPU: vgem y vkms son dispositivos virtuales del núcleo.
bool es_gpu(const NodoRender& n) {
    if (!n.accesible || n.controlador == "vgem" || n.controlador == "vkms")
        return false;
    // Only a definite "no 3D" answer rules out virtio_gpu; a query that failed leaves tres_d empty
    // and the node still counts.
    return n.controlador != "virtio_gpu" || n.tres_d.value_or(true);
}

// DRM_IOCTL_VIRTGPU_GETPARAM con VIRTGPU_PARAM_3D_FEATURES (uapi drm/virtgpu_drm.h, estable;
// sin libdrm-dev en la compilación).
struct ParametroVirtgpu {
    std::uint64_t param;
    std::uint64_t valor; // puntero a un int
};
// The request number encodes the size of the struct, so ParametroVirtgpu has to keep exactly its
// two 64-bit fields.
constexpr unsigned long pedir_parametro_virtgpu = _IOWR('d', 0x40 + 0x03, ParametroVirtgpu);
constexpr std::uint64_t virtgpu_3d = 1;

std::optional<bool> virtgpu_con_3d(const std::string& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int valor = 0;
    // The kernel writes its answer through this address, so valor must stay alive until ioctl
    // returns.
    ParametroVirtgpu p{virtgpu_3d, reinterpret_cast<std::uintptr_t>(&valor)};
    const int r = ::ioctl(fd, pedir_parametro_virtgpu, &p);
    ::close(fd);
    if (r != 0)
        return std::nullopt;
    return valor != 0;
}

} // namespace

DecisionAceleracion decidir_aceleracion(const LectorEntorno& entorno, const Graficos& graficos) {
    if (auto v = entorno(variable_aceleracion)) {
        const auto valor = en_minusculas(*v);
        // "SI" is lowered to "si" and forces acceleration on, while the reason keeps the spelling
        // the user typed.
        if (valor == "1" || valor == "si" || valor == "sí")
            return {true, true, std::string(variable_aceleracion) + "=" + *v};
        if (valor == "0" || valor == "no")
            return {false, true, std::string(variable_aceleracion) + "=" + *v};
    }
    if (verdadera_para_mesa(entorno("LIBGL_ALWAYS_SOFTWARE")))
        return {false, false, "LIBGL_ALWAYS_SOFTWARE: render por software"};
    for (const auto& n : graficos.nodos)
        if (es_gpu(n))
            return {true, false, "GPU (" + n.controlador + ")"};
    if (graficos.nvidia)
        return {true, false, "GPU (nvidia)"};
    return {false, false,
            graficos.nodos.empty() ? "sin GPU: no hay nodo de render"
                                   : "sin GPU utilizable: solo render por software"};
}

Graficos graficos_del_sistema() {
    Graficos g;
    g.nvidia = ::access("/dev/nvidiactl", F_OK) == 0;
    DIR* d = ::opendir("/dev/dri");
    if (d == nullptr)
        return g;
    while (dirent* e = ::readdir(d)) {
        const std::string nombre = e->d_name;
        if (nombre.rfind("renderD", 0) != 0)
            continue;
        const std::string ruta = "/dev/dri/" + nombre;
        NodoRender n;
        std::error_code error;
        // The driver link's last component is the driver name. If it can't be read the name
        // becomes "?", which es_gpu still accepts when the node is accessible.
        const auto enlace = std::filesystem::read_symlink(
            std::filesystem::path("/sys/class/drm") / nombre / "device" / "driver", error);
        n.controlador = error ? "?" : enlace.filename().string();
        n.accesible = ::access(ruta.c_str(), R_OK | W_OK) == 0;
        // The query has to open the node, so it is skipped without access; es_gpu rejects such a
        // node anyway.
        if (n.controlador == "virtio_gpu" && n.accesible)
            n.tres_d = virtgpu_con_3d(ruta);
        g.nodos.push_back(std::move(n));
    }
    ::closedir(d);
    return g;
}

} // namespace tinda
