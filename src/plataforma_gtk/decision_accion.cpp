#include "plataforma_gtk/decision_accion.hpp"

#include <array>

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/url.hpp"

namespace tinda::gtk {

namespace {

// Esquemas cuya carga pasa por la decisión de respuesta. "about" no la tiene, pero about:blank
// y about:srcdoc son cosa de submarcos y los demás about: acaban en load-failed.
bool llega_respuesta(std::string_view esquema) {
    constexpr std::array<std::string_view, 7> con_respuesta = {
        "http", "https", "data", "blob", "file", esquema_local, "about"};
    for (auto e : con_respuesta)
        if (e == esquema)
            return true;
    return false;
}

// Esquema, host y puerto (el de por defecto si falta); también para esquemas no especiales,
// cuyo origen WHATWG es opaco.
bool misma_procedencia(const Url& a, const Url& b) {
    auto puerto = [](const Url& u) {
        return u.puerto() ? u.puerto() : puerto_por_defecto(u.esquema());
    };
    return a.esquema() == b.esquema() && a.hostname() == b.hostname() && puerto(a) == puerto(b);
}

// Lo que la página hizo en sí misma: puede bajarse, nunca mostrarse en la ventana.
bool de_la_pagina(const Url& u) {
    return u.esquema() == "blob" || u.esquema() == "data";
}

} // namespace

plataforma::Marco marco_de(const std::optional<std::string>& referer, std::string_view documento,
                           std::string_view destino) {
    auto mostrado = Url::analizar(documento);
    if (auto d = Url::analizar(destino); d && d->esquema() == "blob" && mostrado)
        return mismo_origen(*d, *mostrado) ? plataforma::Marco::Principal
                                           : plataforma::Marco::Ajeno;
    if (!referer || referer->empty())
        return plataforma::Marco::Desconocido;
    auto iniciador = Url::analizar(*referer);
    if (!iniciador || !mostrado)
        return plataforma::Marco::Desconocido;
    return misma_procedencia(*iniciador, *mostrado) ? plataforma::Marco::Principal
                                                    : plataforma::Marco::Ajeno;
}

DecisionAccion decidir_accion(bool enlace_o_formulario, std::string_view url,
                              plataforma::Marco marco) {
    auto destino = Url::analizar(url);
    if (!destino)
        return DecisionAccion::Preguntar;
    if (destino->esquema() == esquema_local && destino->hostname() == host_ipc)
        return DecisionAccion::Ignorar;
    // mailto:, tel:, tinda: y demás nunca llegan a una respuesta: o ahora o nunca. Quién la
    // pidió lo pesa el núcleo con los hechos.
    if (!llega_respuesta(destino->esquema()))
        return DecisionAccion::Preguntar;
    // Cargas de iframe (src, srcdoc, data:, blob:), location desde script, recargas,
    // historial: pueden ser de cualquier marco. Un enlace a blob: o data: puede ser una
    // descarga (atributo download, que WebKit no deja ver aquí): si es para mostrarlo, llega
    // la respuesta y allí se rechaza.
    if (!enlace_o_formulario || destino->esquema() == "about" || de_la_pagina(*destino))
        return DecisionAccion::Aplazar;
    // Un enlace o formulario de un iframe ajeno navega dentro de sí mismo. Sin Referer, o
    // con el del documento, se trata como marco principal; un enlace del documento principal
    // con target hacia un iframe con nombre no se distingue y también se trata así.
    return marco == plataforma::Marco::Ajeno ? DecisionAccion::Aplazar : DecisionAccion::Preguntar;
}

bool guardar_respuesta(std::string_view url, bool se_puede_mostrar) {
    if (se_puede_mostrar)
        return false;
    auto u = Url::analizar(url);
    return u && de_la_pagina(*u);
}

} // namespace tinda::gtk
