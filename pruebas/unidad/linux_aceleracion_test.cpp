/*
 * Checks the choice between GPU and software rendering, made from environment variables and the
 * render nodes found. A single table feeds each case to decidir_aceleracion and compares the
 * decision and whether the user forced it. A recognised TINDA_ACELERACION wins over everything,
 * then LIBGL_ALWAYS_SOFTWARE, and only then do the nodes count.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "entorno_prueba.hpp"
#include "linux/aceleracion.hpp"

namespace tinda {
namespace {

using prueba::entorno;

TEST(Aceleracion, DecisionPorEntornoYNodos) {
    // Each node gives its driver, whether it can be opened, and whether it offers 3D, which is
    // empty when unknown. For virtio_gpu only an explicit false rules the node out.
    const NodoRender intel{"i915", true, std::nullopt};
    const NodoRender amd{"amdgpu", true, std::nullopt};
    const NodoRender vgem{"vgem", true, std::nullopt};
    const NodoRender sin_permiso{"i915", false, std::nullopt};
    const NodoRender virtio_3d{"virtio_gpu", true, true};
    const NodoRender virtio_sin_3d{"virtio_gpu", true, false};
    const NodoRender virtio_sin_saber{"virtio_gpu", true, std::nullopt};
    struct Caso {
        const char* que;
        std::map<std::string, std::string> vars;
        Graficos graficos;
        bool acelerar;
        // Defaults to false, so only rows where TINDA_ACELERACION has a recognised value spell it
        // out; "auto" leaves it false.
        bool forzada = false;
    };
    // Empty braces for the graphics mean no nodes, {{intel}} is a list of one, and {{}, true} is
    // an empty list with the proprietary nvidia flag set.
    const Caso casos[] = {
        {"sin nodos de render: solo software", {}, {}, false},
        {"una GPU", {}, {{intel}}, true},
        {"vgem no es una GPU", {}, {{vgem}}, false},
        {"vgem y una GPU", {}, {{vgem, amd}}, true},
        {"nodo sin permiso: Mesa tampoco lo abre", {}, {{sin_permiso}}, false},
        {"virtio con 3D (virgl)", {}, {{virtio_3d}}, true},
        {"virtio sin 3D", {}, {{virtio_sin_3d}}, false},
        {"virtio sin poder preguntar: se deja", {}, {{virtio_sin_saber}}, true},
        {"nvidia propietario sin nodo", {}, {{}, true}, true},
        {"nodo de controlador desconocido: se cuenta como GPU",
         {},
         {{{"?", true, std::nullopt}}},
         true},
        {"LIBGL_ALWAYS_SOFTWARE con GPU", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {{intel}}, false},
        {"LIBGL_ALWAYS_SOFTWARE=true", {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, {{intel}}, false},
        {"LIBGL_ALWAYS_SOFTWARE=0 no cuenta", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {{intel}}, true},
        {"LIBGL_ALWAYS_SOFTWARE vacía no cuenta", {{"LIBGL_ALWAYS_SOFTWARE", ""}}, {{intel}}, true},
        {"forzada sin GPU", {{"TINDA_ACELERACION", "1"}}, {}, true, true},
        {"forzada con 'si' y software",
         {{"TINDA_ACELERACION", "Si"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
         {},
         true,
         true},
        {"apagada con GPU", {{"TINDA_ACELERACION", "0"}}, {{intel}}, false, true},
        {"apagada con 'no'", {{"TINDA_ACELERACION", "NO"}}, {{intel}}, false, true},
        {"valor desconocido: se elige sola", {{"TINDA_ACELERACION", "auto"}}, {{intel}}, true},
        {"valor desconocido sin GPU", {{"TINDA_ACELERACION", "quizá"}}, {}, false},
    };
    for (const auto& c : casos) {
        const auto d = decidir_aceleracion(entorno(c.vars), c.graficos);
        EXPECT_EQ(d.acelerar, c.acelerar) << c.que;
        EXPECT_EQ(d.forzada, c.forzada) << c.que;
        // The reason only has to be present, so its wording can change without touching this
        // table.
        EXPECT_FALSE(d.motivo.empty()) << c.que;
    }
}

} // namespace
} // namespace tinda
