#pragma once

// Archivos que el usuario suelta o pega en la página. La concesión es su gesto: solo lo que
// trajo un arrastre (o el portapapeles) de otro programa, solo para el marco principal del
// origen web de la ventana en que cayó, y solo un rato. El backend traduce el arrastre y sirve
// los bytes por el esquema propio; aquí se decide qué rutas valen, quién puede leerlas y
// cuánto dura.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/ejecutor.hpp"

namespace tinda::plataforma {

// El host del esquema propio que sirve lo entregado: tinda-app://entregado/<ficha>/<indice>.
inline constexpr std::string_view host_entregas = "entregado";

// Límites de una entrega.
inline constexpr std::size_t max_archivos_entrega = 100;
inline constexpr std::uint64_t max_tamano_archivo = 2ull << 30; // lo que un Blob aguanta bien
inline constexpr std::size_t max_imagen_pegada = 64u << 20;
inline constexpr std::chrono::seconds vida_entrega{60};
inline constexpr std::size_t max_entregas_vivas = 8;

// Pura: ¿se entregan archivos a este documento del marco principal? Solo si es del origen web
// (esquema, host y puerto). Devuelve el origen tal como lo manda el motor en la cabecera
// Origin, o nada.
std::optional<std::string> origen_que_recibe(const std::string& documento, const Url& origen_web);

// Pura: las rutas locales de una lista text/uri-list (o x-special/gnome-copied-files, cuya
// primera línea es "copy" o "cut"): solo file:// sin host o con "localhost", absolutas, sin
// NUL; los comentarios y lo demás se saltan. Como mucho max_archivos_entrega.
std::vector<std::filesystem::path> rutas_de_lista(std::string_view lista);

// ¿Trae la lista alguna dirección que no sea un archivo local? (un enlace arrastrado desde un
// navegador, que sigue siendo del motor)
bool lista_solo_de_enlaces(std::string_view lista);

// Un archivo ya abierto (al soltar, sin seguir enlaces) o unos bytes (la imagen pegada).
struct ArchivoEntregado {
    std::string nombre; // para la página, UTF-8
    std::string tipo;   // MIME; lo pone el backend
    std::uint64_t tamano = 0;
    Descriptor descriptor; // -1 si son bytes
    std::string bytes;
};

// Abre lo soltado: solo archivos normales (ni enlaces simbólicos en el último componente, ni
// carpetas, FIFOs o dispositivos) de como mucho max_tamano_archivo. Lo que no vale se salta y
// se cuenta en `saltados` (ruta y motivo), para el registro.
std::vector<ArchivoEntregado>
abrir_entregados(const std::vector<std::filesystem::path>& rutas,
                 std::vector<std::pair<std::filesystem::path, std::string>>& saltados);

// Lo que pide el esquema propio para leer un archivo entregado.
struct PeticionEntrega {
    std::string metodo;
    std::optional<std::string> origen; // cabecera Origin, tal cual
    std::string ventana;               // etiqueta de la vista que pide; "" si no es nuestra
    std::string ruta;                  // "/<ficha>/<indice>"
};

struct Servido {
    int estado = 404;
    std::optional<ArchivoEntregado> archivo;
    std::optional<std::string> permitir_origen; // solo con el archivo
};

// Las entregas vivas. Solo en el hilo principal.
class Entregas {
public:
    // Registra los archivos para esa ventana y ese origen y devuelve la ficha (aleatoria, 128
    // bits en hexadecimal). Las que pasan de max_entregas_vivas echan a las más viejas.
    std::string conceder(const std::string& ventana, const std::string& origen,
                         std::vector<ArchivoEntregado> archivos, Reloj::Instante ahora);

    // Cada archivo se lee una vez: quien pide con el origen y desde la ventana de la entrega,
    // con GET y antes de que caduque, se lo lleva. Lo demás: 403 (quién) o 404 (qué).
    Servido tomar(const PeticionEntrega& peticion, Reloj::Instante ahora);

    // Fuera las caducadas.
    void purgar(Reloj::Instante ahora);

    std::size_t vivas() const { return entregas_.size(); }

private:
    struct Entrega {
        std::string ventana;
        std::string origen;
        Reloj::Instante creada;
        std::vector<std::optional<ArchivoEntregado>> archivos; // nada: ya leído
    };
    std::map<std::string, Entrega> entregas_;
};

// El guion que la página recibe (solo el marco principal, con evaluate_javascript): rehace los
// File con fetch y despacha a la página los eventos de arrastre o de pegado. `datos` es JSON
// escrito por datos_entrega / datos_arrastre.
std::string guion_entrega(std::string_view datos_json);

enum class FaseArrastre { Mover, Salir, Soltar, Pegar };

struct DescripcionArchivo {
    std::string url;
    std::string nombre;
    std::string tipo;
    std::uint64_t tamano = 0;
};

// JSON en ASCII (los nombres de archivo vienen de fuera: nunca se vuelven código). x e y en
// píxeles CSS de la vista.
std::string datos_entrega(FaseArrastre fase, double x, double y,
                          const std::vector<DescripcionArchivo>& archivos);

// Las direcciones de los archivos de una ficha, en orden.
std::string url_entregado(const std::string& ficha, std::size_t indice);

} // namespace tinda::plataforma
