#pragma once

// La barra de menús de la aplicación como datos: el núcleo la describe y cada backend la
// realiza tal cual, elemento a elemento.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tinda::plataforma {

// Elementos cuyo comportamiento pone el sistema (cada backend el suyo), en este orden.
enum class Rol : std::uint8_t {
    AcercaDe,
    Ocultar,
    OcultarOtros,
    MostrarTodo,
    Salir,
    CerrarVentana,
    Deshacer,
    Rehacer,
    Cortar,
    Copiar,
    Pegar,
    SeleccionarTodo,
    PantallaCompleta,
    Minimizar,
    Zoom, // el de la ventana, no el de la página
    TraerAlFrente,
};

// Elemento del programa: el identificador es "tinda:" (lo decide la página) o "app:" (lo hace
// el programa) seguido de la acción.
struct Accion {
    std::string id;
    std::string texto;
    std::string acelerador; // "CmdOrCtrl+Shift+K"...; vacío: sin atajo
    bool operator==(const Accion&) const = default;
};

struct Predefinido {
    Rol rol{};
    std::string texto;
    // Atajos de edición, en la gramática de Accion: el menú los enseña, pero la tecla es antes
    // de la página y del motor; el programa actúa solo con la que ellos dejaron sin atender.
    std::vector<std::string> atajos{};
    bool operator==(const Predefinido&) const = default;
};

struct Separador {
    bool operator==(const Separador&) const = default;
};

using ElementoBarra = std::variant<Accion, Predefinido, Separador>;

struct Submenu {
    std::string titulo;
    std::vector<ElementoBarra> elementos;
    bool operator==(const Submenu&) const = default;
};

using BarraMenu = std::vector<Submenu>;

} // namespace tinda::plataforma
