#pragma once

// Textos propios de la aplicación fuera de la página (menú, bandeja, avisos) en cinco idiomas,
// y la elección del idioma a partir de los preferidos del sistema.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tinda {

// Los índices son fijos: indexan todas las tablas y viajan entre módulos como un byte.
enum class Idioma : std::uint8_t { es = 0, en = 1, pt = 2, fr = 3, de = 4 };

struct FilaEtiqueta {
    std::string_view clave;
    std::string_view texto;
};

// Tabla del menú de un idioma, en el orden del catálogo (las cinco con las mismas claves).
std::span<const FilaEtiqueta> tabla_etiquetas(Idioma idioma);

// Etiqueta de la clave: la tabla del idioma, luego la española, luego la clave misma; con
// cada "{marca}" sustituida.
std::string etiqueta(Idioma idioma, std::string_view clave, std::string_view marca);

enum class TextoPosicional : std::uint8_t {
    bandeja_abrir,
    bandeja_al_iniciar,
    bandeja_salir,
    bandeja_al_dia,
    actualizacion_reiniciar,
    actualizacion_lista_titulo,
    actualizacion_lista_cuerpo,
    descarga_guardada_titulo,
    descarga_fallida_titulo,
    descarga_fallida_cuerpo,
    ventana_maximizar,
    actualizacion_disponible,
    actualizacion_disponible_cuerpo,
};

// Texto sin sustituir: cada llamador pone "{marca}", "{v}" o "{n}" según le toque.
std::string texto(TextoPosicional cual, Idioma idioma);

// Regla del código preferido ("pt-BR", "fr_CA", "EN"...); vacío o desconocido da es.
Idioma idioma_de_codigo(std::string_view preferido);

// El primero de la lista de preferidos con idioma_de_codigo; es si no hay ninguno.
Idioma idioma_de_preferidos(const std::vector<std::string>& preferidos);

} // namespace tinda
