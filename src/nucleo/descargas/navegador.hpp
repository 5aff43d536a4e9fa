#pragma once

// Las descargas que la vista web empieza por su cuenta (un enlace con "download", una
// respuesta "attachment"): no entran en la lista, pero van a la misma carpeta, con nombres
// seguros que no pisan nada, y terminan con el mismo aviso.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::descargas {

// El destino para el nombre que propone la vista; nada: que decida la vista (sin carpeta
// personal). Solo mira el disco: no usa ni toca las reservas de la lista.
std::optional<std::filesystem::path> destino_del_navegador(plataforma::Aplicacion& app,
                                                           std::string_view propuesto);

// Final de una de ellas: registro y aviso, tenga o no el foco la ventana. La vista da la ruta
// si llegó a crearla.
void fin_descarga_del_navegador(plataforma::Aplicacion& app, const std::string& url,
                                const std::optional<std::filesystem::path>& ruta, bool ok);

} // namespace tinda::descargas
