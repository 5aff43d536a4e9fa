#pragma once

// En qué momento se pregunta al núcleo por una navegación. WebKitGTK 4.1 no dice a qué
// marco va una NAVIGATION_ACTION (el nombre de marco llega nulo en todos los casos, también
// con target="_top" o hacia un iframe con nombre); solo la respuesta lo dice
// (is_main_frame_main_resource). La política del núcleo trata de lo que muestra la ventana,
// así que las cargas que pueden ser de un submarco esperan a esa respuesta.

#include <optional>
#include <string>
#include <string_view>

namespace tinda::gtk {

enum class DecisionAccion {
    Ignorar,   // el host de órdenes: no lo carga ningún marco
    Preguntar, // el núcleo decide ya
    Aplazar,   // se deja pasar; decide la respuesta (o load-failed si no llega ninguna)
};

// enlace_o_formulario: tipo LINK_CLICKED, FORM_SUBMITTED o FORM_RESUBMITTED.
// referer: la cabecera Referer de la petición de la acción; documento: la URL que muestra la
// vista.
DecisionAccion decidir_accion(bool enlace_o_formulario, std::string_view url,
                              const std::optional<std::string>& referer,
                              std::string_view documento);

} // namespace tinda::gtk
