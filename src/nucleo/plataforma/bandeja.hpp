#pragma once

// El icono de la bandeja y su menú, descritos por el núcleo; el backend los crea una vez y
// devuelve un asa por cada elemento para cambiarlo después. Y la facilidad de inicio con la
// sesión, que el núcleo consulta y cambia.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/elemento_menu.hpp"

namespace tinda::plataforma {

enum class TipoEntradaMenu { Elemento, Marcable, Separador };

struct EntradaMenu {
    TipoEntradaMenu tipo = TipoEntradaMenu::Elemento;
    std::string id;
    std::string texto;
    bool activo = true;
    bool marcado = false; // solo Marcable
};

struct ConfigBandeja {
    std::string id;
    std::string titulo;                   // también la descripción emergente
    std::optional<std::string> icono_png; // nada: sin icono
    std::vector<EntradaMenu> entradas;
    // Con el identificador del elemento elegido, en el hilo principal. Solo llegan los de
    // este menú.
    std::function<void(const std::string& id)> al_elegir;
};

// Un asa por cada entrada que no es separador, por su identificador.
using ElementosBandeja = std::map<std::string, std::shared_ptr<ElementoMenu>>;

// Abrir el programa al iniciar la sesión. Cada operación puede fallar con un texto. Solo en
// el hilo principal.
class InicioConSesion {
public:
    virtual ~InicioConSesion() = default;
    virtual Resultado<bool> activado() = 0;
    virtual Resultado<void> activar() = 0;
    virtual Resultado<void> desactivar() = 0;
};

} // namespace tinda::plataforma
