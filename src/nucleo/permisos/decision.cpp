/*
 * Turns one permission request into a verdict by a chain of checks in which the first failure
 * decides the motive. Type, frame and document origin come first, then the portal for the screen
 * or the remembered answer for microphone and camera. Nothing here keeps state or asks the user;
 * two lookups turn types and motives into text for the log.
 */
#include "nucleo/permisos/decision.hpp"

namespace tinda::permisos {

using plataforma::TipoPermiso;

namespace {

bool es_captura(TipoPermiso t) {
    return t == TipoPermiso::Microfono || t == TipoPermiso::Camara ||
           t == TipoPermiso::MicrofonoYCamara || t == TipoPermiso::Pantalla;
}

// A document address that cannot be parsed counts as foreign, so the request ends as OrigenAjeno.
bool del_origen_web(const Url& origen_web, const std::string& documento) {
    auto url = Url::analizar(documento);
    return url && url->origen().mismo_que(origen_web.origen());
}

} // namespace

Veredicto decidir_permiso(const Url& origen_web, const plataforma::PeticionPermiso& p,
                          Recordado recordado) {
    if (!es_captura(p.tipo))
        return {Decision::Denegar, Motivo::TipoNoOfrecido};
    if (p.marco == plataforma::Marco::Ajeno)
        return {Decision::Denegar, Motivo::MarcoAjeno};
    if (!del_origen_web(origen_web, p.documento))
        return {Decision::Denegar, Motivo::OrigenAjeno};
    // The screen returns from this branch in both cases, so a remembered answer has no effect on
    // it.
    if (p.tipo == TipoPermiso::Pantalla) {
        // Sin portal el motor no puede enseñar el selector del escritorio: ni se pregunta.
        if (!p.hay_portal)
            return {Decision::Denegar, Motivo::SinPortal};
        return {Decision::Preguntar, Motivo::Ninguno};
    }
    // Reached with microphone, camera or both. For example, a remembered Denegar gives Denegar
    // with motive Recordado and no question, while Nada falls through to Preguntar.
    switch (recordado) {
    case Recordado::Permitir:
        return {Decision::Permitir, Motivo::Recordado};
    case Recordado::Denegar:
        return {Decision::Denegar, Motivo::Recordado};
    case Recordado::Nada:
        break;
    }
    return {Decision::Preguntar, Motivo::Ninguno};
}

// There is no default label, so compilers that warn about unhandled enumerators can point out a
// new type; until it is added it reads as "otro".
std::string_view nombre_tipo(TipoPermiso tipo) {
    switch (tipo) {
    case TipoPermiso::Microfono:
        return "microfono";
    case TipoPermiso::Camara:
        return "camara";
    case TipoPermiso::MicrofonoYCamara:
        return "microfono_y_camara";
    case TipoPermiso::Pantalla:
        return "pantalla";
    case TipoPermiso::Geolocalizacion:
        return "geolocalizacion";
    case TipoPermiso::Notificaciones:
        return "notificaciones";
    case TipoPermiso::BloqueoPuntero:
        return "bloqueo_puntero";
    case TipoPermiso::Midi:
        return "midi";
    case TipoPermiso::InfoDispositivos:
        return "info_dispositivos";
    case TipoPermiso::Portapapeles:
        return "portapapeles";
    case TipoPermiso::Otro:
        break;
    }
    return "otro";
}

// These texts also form part of the key that GestorPermisos uses to log each rejection once, so
// two motives with the same text would be merged.
std::string_view nombre_motivo(Motivo motivo) {
    switch (motivo) {
    case Motivo::TipoNoOfrecido:
        return "no se ofrece a la página";
    case Motivo::MarcoAjeno:
        return "lo pide un marco que no es el principal";
    case Motivo::OrigenAjeno:
        return "el documento no es del origen web";
    case Motivo::Recordado:
        return "denegado para siempre por el usuario";
    case Motivo::SinPortal:
        return "sin portal del escritorio para elegir la pantalla "
               "(org.freedesktop.portal.ScreenCast, xdg-desktop-portal con PipeWire)";
    case Motivo::Ninguno:
        break;
    }
    return "";
}

} // namespace tinda::permisos
