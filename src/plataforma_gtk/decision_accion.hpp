#pragma once

// Sin GTK ni WebKit: solo la decisión, para probarla sin pantalla.
//
// En qué momento se pregunta al núcleo por una navegación. WebKitGTK 4.1 no dice a qué
// marco va una NAVIGATION_ACTION (el nombre de marco llega nulo en todos los casos, también
// con target="_top" o hacia un iframe con nombre); solo la respuesta lo dice
// (is_main_frame_main_resource). La política del núcleo trata de lo que muestra la ventana,
// así que las cargas que pueden ser de un submarco esperan a esa respuesta.

#include <optional>
#include <string>
#include <string_view>

#include "nucleo/plataforma/ventana.hpp"

namespace tinda::gtk {

enum class DecisionAccion {
    Ignorar,   // el host de órdenes: no lo carga ningún marco
    Preguntar, // el núcleo decide ya
    Aplazar,   // se deja pasar; decide la respuesta (o load-failed si no llega ninguna)
};

// El marco que pidió una navegación, por la cabecera Referer de su petición (el documento que
// la inició) frente al documento que muestra la vista: de la misma procedencia, el principal
// (o uno que él controla); de otra, un iframe ajeno. Sin Referer (política no-referrer, o de
// https a un esquema que no lo es) no se sabe. Un blob: lleva dentro el origen de quien lo
// creó, y solo un documento de ese origen puede crearlo: eso pesa más que el Referer, que
// puede no llegar (a data: no llega nunca).
plataforma::Marco marco_de(const std::optional<std::string>& referer, std::string_view documento,
                           std::string_view destino);

// enlace_o_formulario: tipo LINK_CLICKED, FORM_SUBMITTED o FORM_RESUBMITTED; marco: el de
// marco_de.
DecisionAccion decidir_accion(bool enlace_o_formulario, std::string_view url,
                              plataforma::Marco marco);

// Respuesta para el documento principal: ¿se guarda como descarga en lugar de preguntar a la
// política? Solo lo que la página hizo en sí misma (blob:, data:) y la vista no sabe mostrar:
// mostrarlo sigue rechazado, pero guardarlo es lo que pidió la página.
bool guardar_respuesta(std::string_view url, bool se_puede_mostrar);

} // namespace tinda::gtk
