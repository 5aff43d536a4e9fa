#pragma once

// Reglas de acceso: qué ventana, mostrando qué contenido, puede llamar a qué comando.
// Las capacidades conceden permisos; un "deny-" de cualquier capacidad aplicable gana.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/puente/contrato.hpp"

namespace tinda::puente {

// Permisos propios del armazón que pide la página (no son comandos del programa).
namespace permiso_armazon {
inline constexpr std::string_view arrastrar_ventana = "ventana:permitir-arrastrar";
inline constexpr std::string_view alternar_maximizar = "ventana:permitir-alternar-maximizar";
inline constexpr std::string_view escuchar = "evento:permitir-escuchar";
inline constexpr std::string_view dejar_de_escuchar = "evento:permitir-dejar-de-escuchar";
} // namespace permiso_armazon

// "allow-" o "deny-" y el nombre del comando con "_" cambiado por "-".
std::string permiso_de(std::string_view comando, bool permitir = true);

struct Capacidad {
    std::string nombre;
    bool contenido_local = false;
    std::vector<std::string> patrones_remotos; // "<origen>/*"
    std::vector<std::string> ventanas;
    std::vector<std::string> permisos;
};

// Quien llama: el contenido local (la página de arranque) o una página remota con su origen.
struct Llamador {
    std::string_view ventana;
    bool local = false;
    std::optional<Origen> origen; // si no es local
};

// La de la configuración de compilación: solo "principal" con contenido local; el conjunto
// básico del armazón y arrastrar la ventana, ninguno de los 17 comandos.
Capacidad capacidad_local();

// "tinda-remota": "principal" y "secundaria", el origen web y también el contenido local.
Capacidad capacidad_remota(const Url& origen_web);

class Autoridad {
public:
    // Rechaza capacidades mal formadas: patrón que no es "<origen>/*", permiso desconocido,
    // nombre repetido o sin ventanas.
    Resultado<void> agregar(Capacidad capacidad);

    // ¿Puede este llamador usar este permiso? Hace falta un "allow-" concedido y ningún
    // "deny-" de las capacidades que le aplican.
    bool permite(const Llamador& llamador, std::string_view permiso) const;

    // ¿Le aplica alguna capacidad?
    bool cubre(const Llamador& llamador) const;

    // Atajo para los comandos del programa.
    bool puede_llamar(const Llamador& llamador, std::string_view comando) const;

    const std::vector<Capacidad>& capacidades() const { return capacidades_; }

private:
    std::vector<Capacidad> capacidades_;
};

} // namespace tinda::puente
