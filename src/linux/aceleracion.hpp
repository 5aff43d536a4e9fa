#pragma once

// Si la vista web compone con aceleración gráfica. Con solo un rasterizador por software
// (llvmpipe o softpipe: sin GPU, escritorios remotos, máquinas virtuales sin 3D) la composición
// acelerada cuesta unos 90 MiB en el proceso web y no da nada a cambio; con una GPU se queda.
// Se decide sin cargar ningún controlador gráfico: el entorno y los nodos de render de
// /dev/dri bastan, y mirarlos no cuesta nada al arrancar.

#include <optional>
#include <string>
#include <vector>

#include "linux/carpetas.hpp"

namespace tinda {

// Manda sobre la elección en los dos sentidos: "1" (o "si") la enciende, "0" (o "no") la
// apaga; sin ella, o con otro valor, se elige sola.
inline constexpr const char* variable_aceleracion = "TINDA_ACELERACION";

struct NodoRender {
    std::string controlador; // el del núcleo: "i915", "amdgpu", "virtio_gpu", "vgem"...
    bool accesible = true;   // si este usuario puede abrirlo (grupo render)
    // Solo virtio_gpu: si el anfitrión le da 3D (virgl); sin él, Mesa rasteriza por software.
    std::optional<bool> tres_d;
};

struct Graficos {
    std::vector<NodoRender> nodos;
    bool nvidia = false; // /dev/nvidiactl: el controlador propietario, tenga o no nodo DRM
};

struct DecisionAceleracion {
    bool acelerar;
    bool forzada;       // por variable_aceleracion: vale también para la ventana translúcida
    std::string motivo; // para el registro
};

DecisionAceleracion decidir_aceleracion(const LectorEntorno& entorno, const Graficos& graficos);

// Lo que hay en esta máquina: /dev/dri/renderD*, su controlador en /sys/class/drm y
// /dev/nvidiactl.
Graficos graficos_del_sistema();

} // namespace tinda
