#pragma once

// El contenido incrustado (página de arranque e icono) y el puente de comandos se sirven
// con un esquema propio: la página en tinda-app://localhost/, los comandos en otro host
// (tinda-app://ipc/) para que hasta las llamadas de la página local lleven Origin.

#include <optional>
#include <string>
#include <string_view>

namespace tinda {

inline constexpr std::string_view esquema_local = "tinda-app";
inline constexpr std::string_view host_local = "localhost";
inline constexpr std::string_view host_ipc = "ipc";
inline constexpr std::string_view url_pagina_de_arranque = "tinda-app://localhost/index.html";

struct RecursoLocal {
    std::string datos; // ya descomprimidos
    std::string_view tipo_mime;
};

// Un archivo del contenido incrustado por su ruta ("/index.html", "/icono.png"; "/" es
// "/index.html"), o nada si no existe.
std::optional<RecursoLocal> recurso_local(std::string_view ruta);

} // namespace tinda
