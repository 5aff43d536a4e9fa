#pragma once

// Lo que la página ve del programa y de lo que depende: las etiquetas de las ventanas, los
// nombres de los 17 comandos y los códigos de error con que se rechazan. Cambiar uno de estos
// textos rompe la página.

#include <array>
#include <string_view>

namespace tinda::puente {

inline constexpr std::string_view ventana_principal = "principal";
inline constexpr std::string_view ventana_secundaria = "secundaria";

namespace comando {
inline constexpr std::string_view version = "tinda_version";
inline constexpr std::string_view no_leidos = "tinda_no_leidos";
inline constexpr std::string_view notificar = "tinda_notificar";
inline constexpr std::string_view permiso_notificaciones = "tinda_permiso_notificaciones";
inline constexpr std::string_view transparencia_reducida = "tinda_transparencia_reducida";
inline constexpr std::string_view tema = "tinda_tema";
inline constexpr std::string_view vidrio = "tinda_vidrio";
inline constexpr std::string_view vidrio_estado = "tinda_vidrio_estado";
inline constexpr std::string_view abrir_fuera = "tinda_abrir_fuera";
inline constexpr std::string_view descarga_iniciar = "tinda_descarga_iniciar";
inline constexpr std::string_view descarga_cancelar = "tinda_descarga_cancelar";
inline constexpr std::string_view descarga_reintentar = "tinda_descarga_reintentar";
inline constexpr std::string_view descarga_abrir = "tinda_descarga_abrir";
inline constexpr std::string_view descarga_mostrar = "tinda_descarga_mostrar";
inline constexpr std::string_view descarga_quitar = "tinda_descarga_quitar";
inline constexpr std::string_view descargas_limpiar = "tinda_descargas_limpiar";
inline constexpr std::string_view descargas_lista = "tinda_descargas_lista";
} // namespace comando

// Los 17, en el orden en que "tinda-remota" concede sus permisos.
inline constexpr std::array<std::string_view, 17> comandos_de_pagina = {
    comando::version,
    comando::no_leidos,
    comando::notificar,
    comando::permiso_notificaciones,
    comando::transparencia_reducida,
    comando::tema,
    comando::vidrio,
    comando::vidrio_estado,
    comando::abrir_fuera,
    comando::descarga_iniciar,
    comando::descarga_cancelar,
    comando::descarga_reintentar,
    comando::descarga_abrir,
    comando::descarga_mostrar,
    comando::descarga_quitar,
    comando::descargas_limpiar,
    comando::descargas_lista};

// Con qué texto rechaza un comando la promesa de la página.
namespace error_pagina {
inline constexpr char acceso_denegado[] = "acceso denegado";
inline constexpr char url_no_valida[] = "url_no_valida";
inline constexpr char destino_no_valido[] = "destino_no_valido";
inline constexpr char total_no_valido[] = "total_no_valido";
inline constexpr char sin_ventana[] = "sin_ventana";
inline constexpr char no_se_abrio[] = "no_se_abrio";
inline constexpr char sin_bundle[] = "sin_bundle";
inline constexpr char ajustes_bloqueados[] = "ajustes_bloqueados";
inline constexpr char no_se_guardo[] = "no_se_guardo";
inline constexpr char lista_bloqueada[] = "lista_bloqueada";
inline constexpr char no_encontrada[] = "no_encontrada";
inline constexpr char estado_no_valido[] = "estado_no_valido";
inline constexpr char no_existe[] = "no_existe";
} // namespace error_pagina

} // namespace tinda::puente
