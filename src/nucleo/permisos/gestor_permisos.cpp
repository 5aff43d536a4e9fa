/*
 * Takes each request from pedir to its reply: atender applies the decision table and then answers,
 * opens a question or queues the request. While a question is open, abierta_ holds back further
 * ones; al_contestar clears it, stores the answer if asked to, replies, and lets siguiente work
 * through the queue. A separate path keeps the capture state per window and redraws the window and
 * tray titles when it changes. The object must be owned by a shared_ptr, because the question's
 * callback holds a weak reference to it.
 */
#include "nucleo/permisos/gestor_permisos.hpp"

#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/permisos/textos_permisos.hpp"

namespace tinda::permisos {

using plataforma::PeticionPermiso;
using plataforma::TipoPermiso;

namespace {

// Empties the function before calling it, so the same reply cannot go out twice through this
// object, even if the call leads back here. An empty function is ignored.
void contestar(std::function<void(bool)>& respuesta, bool permitir) {
    if (respuesta)
        std::exchange(respuesta, nullptr)(permitir);
}

// For Otro the engine's own name is appended, which also keeps different unlisted types apart in
// the key of registrar_rechazo.
std::string nombre_para_registro(const PeticionPermiso& p) {
    std::string n(nombre_tipo(p.tipo));
    if (p.tipo == TipoPermiso::Otro && !p.nombre_motor.empty())
        n += " (" + p.nombre_motor + ")";
    return n;
}

} // namespace

// The initialisers run in the order the members are declared: origen_ is computed from origen_web_
// because the parameter has already been moved, and recordados_ is loaded from ruta_. Reordering
// the fields would read members not yet built.
GestorPermisos::GestorPermisos(plataforma::Aplicacion& app, Url origen_web, Idioma idioma,
                               std::optional<std::filesystem::path> ruta)
    : app_(app), origen_web_(std::move(origen_web)), origen_(origen_web_.origen().serializar()),
      idioma_(idioma), ruta_(std::move(ruta)), recordados_(cargar_recordados(ruta_)) {}

void GestorPermisos::pedir(const PeticionPermiso& peticion, std::function<void(bool)> respuesta) {
    atender({peticion, std::move(respuesta)});
}

// Serves both new and queued requests. The remembered answers are consulted on each pass, so a
// request that had to wait is judged by what is stored when its turn comes.
void GestorPermisos::atender(Pendiente p) {
    const auto v =
        decidir_permiso(origen_web_, p.peticion, recordados_.consultar(origen_, p.peticion.tipo));
    switch (v.decision) {
    case Decision::Permitir:
        return contestar(p.respuesta, true);
    case Decision::Denegar:
        registrar_rechazo(p.peticion, v.motivo);
        return contestar(p.respuesta, false);
    case Decision::Preguntar:
        break;
    }
    if (!abierta_)
        return preguntar(std::move(p));
    // Una pregunta a la vez: las demás esperan la respuesta, que puede decidirlas ya.
    if (cola_.size() >= max_en_espera) {
        // With one question open and 8 requests waiting, the tenth is denied at once, which bounds
        // the queue however often the page asks.
        registro::aviso(registro::permisos,
                        "demasiadas peticiones de permiso en espera: se deniega " +
                            nombre_para_registro(p.peticion));
        return contestar(p.respuesta, false);
    }
    cola_.push_back(std::move(p));
}

void GestorPermisos::preguntar(Pendiente p) {
    // Set before calling the application, so that requests arriving meanwhile are queued, and so
    // that an answer delivered inside the call is not overwritten afterwards.
    abierta_ = true;
    const auto pregunta = pregunta_permiso(idioma_, p.peticion.tipo, origen_);
    const std::string ventana = p.peticion.ventana;
    // El gestor vive lo que la aplicación; la débil evita contestar sobre uno ya destruido.
    std::weak_ptr<GestorPermisos> yo = weak_from_this();
    // Copies of the callback share this one request, and contestar can empty its reply through the
    // pointer although the lambda is const. The question and the window name were taken earlier
    // because p is moved from here.
    auto pendiente = std::make_shared<Pendiente>(std::move(p));
    app_.preguntar_permiso(ventana, pregunta, [yo, pendiente](plataforma::RespuestaPermiso r) {
        if (auto g = yo.lock())
            g->al_contestar(std::move(*pendiente), r);
        else
            contestar(pendiente->respuesta, false);
    });
}

// The answer is stored before the reply goes out, so a request made from inside the reply already
// finds it. Such a request may also open its own question, in which case siguiente stops at once.
void GestorPermisos::al_contestar(Pendiente p, plataforma::RespuestaPermiso r) {
    abierta_ = false;
    // La pantalla no se recuerda nunca, aunque llegara la casilla.
    const bool recordada = r.recordar && recordados_.recordar(origen_, p.peticion.tipo, r.permitir);
    registro::info(registro::permisos, std::string(r.permitir ? "permitido" : "denegado") +
                                           " por el usuario: " + nombre_para_registro(p.peticion) +
                                           (recordada ? " (recordado)" : ""));
    // A failed save does not change the reply: the answer stays in memory and holds for the rest
    // of this run.
    if (recordada)
        if (auto g = guardar_recordados(ruta_, recordados_); !g)
            registro::aviso(registro::permisos,
                            "no se pudieron guardar los permisos recordados: " + g.error());
    contestar(p.respuesta, r.permitir);
    siguiente();
}

// Continues until a question opens or the queue is empty. If the user has just allowed the
// microphone for good and three microphone requests are waiting, all three are granted here
// without a dialog.
void GestorPermisos::siguiente() {
    while (!abierta_ && !cola_.empty()) {
        // Taken out of the queue before being handled, because the reply may call pedir and change
        // cola_.
        auto p = std::move(cola_.front());
        cola_.pop_front();
        atender(std::move(p));
    }
}

// Memory is cleared even if deleting the file fails. A file that does not exist is no error for
// remove, and without a path there is nothing to delete. An open question stays open, and its
// answer can be remembered again.
void GestorPermisos::olvidar() {
    recordados_.olvidar();
    std::error_code ec;
    if (ruta_)
        std::filesystem::remove(*ruta_, ec); // un enlace se quita él, no lo que señala
    if (ec)
        registro::aviso(registro::permisos,
                        "no se pudieron borrar los permisos recordados: " + ec.message());
    else
        registro::info(registro::permisos, "permisos recordados olvidados");
}

// The set lasts as long as the manager and olvidar does not clear it, so a repeated rejection
// stays silent until the program restarts.
void GestorPermisos::registrar_rechazo(const PeticionPermiso& p, Motivo motivo) {
    const auto nombre = nombre_para_registro(p);
    if (!registrados_.insert(std::string(nombre_motivo(motivo)) + "|" + nombre).second)
        return;
    registro::aviso(registro::permisos,
                    "permiso denegado: " + nombre + ": " + std::string(nombre_motivo(motivo)));
}

void GestorPermisos::al_cambiar_captura(const plataforma::EstadoCaptura& estado) {
    // A window seen for the first time gets a default entry here; the reference lets the
    // comparison and the update share one lookup.
    auto& antes = capturas_[estado.ventana];
    if (antes == estado)
        return;
    antes = estado;
    registro::info(registro::permisos, "captura en " + estado.ventana + ": micrófono " +
                                           (estado.microfono ? "sí" : "no") + ", cámara " +
                                           (estado.camara ? "sí" : "no") + ", pantalla " +
                                           (estado.pantalla ? "sí" : "no"));
    poner_senales();
}

// Redraws all known windows from capturas_. With the microphone in one window and the screen in
// another, each title shows its own signal and the tray shows both. An empty signal is passed on
// too, which is how a window learns that capture has ended.
void GestorPermisos::poner_senales() {
    plataforma::EstadoCaptura todas;
    for (const auto& [ventana, e] : capturas_) {
        if (auto* v = app_.ventana(ventana))
            if (auto r = v->poner_senal_captura(
                    senal_captura(idioma_, e.microfono, e.camara, e.pantalla));
                !r)
                registro::aviso(registro::permisos,
                                "no se pudo poner la señal de captura: " + r.error());
        todas.microfono |= e.microfono;
        todas.camara |= e.camara;
        todas.pantalla |= e.pantalla;
    }
    // En la bandeja, la de todas: con la ventana oculta es lo que queda a la vista.
    std::string titulo(identidad().nombre_producto);
    // Without capture the title is just the product name, so setting it also removes an earlier
    // signal.
    if (todas.alguna())
        titulo += " — " + senal_captura(idioma_, todas.microfono, todas.camara, todas.pantalla);
    if (auto r = app_.poner_titulo_bandeja(titulo); !r)
        registro::aviso(registro::permisos,
                        "no se pudo poner la señal de captura en la bandeja: " + r.error());
}

} // namespace tinda::permisos
