/*
 * Shows desktop notifications through the session bus and carries a click on one back to the
 * application. publicar queues a notice on the main thread; avanzar makes sure the server's
 * capabilities have been asked for, and enviar turns what the queue releases into Notify calls.
 * The id in each reply links later server signals to the notice's destination, and a click ends in
 * the handler given to al_pulsar. Pending calls and signal subscriptions share ownership of the
 * state, so a late callback still finds it after AvisosGtk is gone. A generation counter keeps one
 * server's replies from being applied to its successor.
 */
#include "plataforma_gtk/avisos_gtk.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/plataforma/cola_avisos.hpp"
#include "plataforma_gtk/activacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

// The bus name and the interface have the same text but fill different arguments of each call; the
// name is also what servicio_presente looks for.
constexpr const char* servicio = "org.freedesktop.Notifications";
constexpr const char* ruta = "/org/freedesktop/Notifications";
constexpr const char* interfaz = "org.freedesktop.Notifications";

// Las preguntas al propio bus contestan al momento; el plazo solo cubre un bus colgado.
constexpr int espera_bus_ms = 1000;
// disponibles() se llama en cada aviso: la respuesta vale unos segundos.
constexpr auto vigencia_servicio = std::chrono::seconds(5);
// Avisos que el servidor nunca cierra: no se recuerdan sin límite.
constexpr std::size_t maximo_recordados = 512;
// Señales de ids que aún no devolvió Notify: cada aviso en vuelo es uno, y un servidor que no
// responde nunca puede mandar señales sin fin.
constexpr std::size_t maximo_tempranos = 64;

using Manejador = std::function<void(std::optional<std::string>)>;

// A null error gives false, so a caller may ask before knowing whether its call failed.
bool cancelado(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE;
}

// ¿Tiene dueño el nombre del servicio, o lo puede arrancar el bus? Bloquea poco.
bool servicio_presente(GDBusConnection* bus) {
    // A failed call leaves r null and falls through to the second question instead of counting as
    // an absent service.
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", servicio), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, espera_bus_ms, nullptr, nullptr);
    if (r != nullptr) {
        gboolean tiene = FALSE;
        g_variant_get(r, "(b)", &tiene);
        g_variant_unref(r);
        if (tiene)
            return true;
    }
    // A server that is not running but can be activated counts as present, because the Notify call
    // itself makes the bus start it.
    r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                    G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, espera_bus_ms,
                                    nullptr, nullptr);
    if (r == nullptr)
        return false;
    bool activable = false;
    GVariantIter* nombres = nullptr;
    g_variant_get(r, "(as)", &nombres);
    const gchar* nombre = nullptr;
    while (g_variant_iter_next(nombres, "&s", &nombre))
        if (g_strcmp0(nombre, servicio) == 0)
            activable = true;
    // The names were borrowed from r, so it is released only once the loop has finished with them.
    g_variant_iter_free(nombres);
    g_variant_unref(r);
    return activable;
}

// Makes text literal for a server that interprets markup: an ampersand, for instance, grows from
// one character to five. The result is copied so that GLib's buffer can be freed here.
std::string escapar(const std::string& texto) {
    gchar* e = g_markup_escape_text(texto.c_str(), static_cast<gssize>(texto.size()));
    std::string r = e;
    g_free(e);
    return r;
}

// Los últimos ids anotados, sin repetidos; el más antiguo sale al pasar del máximo.
class IdsRecientes {
public:
    // A repeated id keeps its original place, so a server repeating one signal does not push other
    // ids out.
    void anotar(guint32 id) {
        if (std::find(ids_.begin(), ids_.end(), id) != ids_.end())
            return;
        if (ids_.size() >= maximo_tempranos)
            ids_.pop_front();
        ids_.push_back(id);
    }
    // Consumes the id: a noted signal is matched with one Notify reply at most.
    bool tomar(guint32 id) {
        auto it = std::find(ids_.begin(), ids_.end(), id);
        if (it == ids_.end())
            return false;
        ids_.erase(it);
        return true;
    }
    void vaciar() { ids_.clear(); }

private:
    std::deque<guint32> ids_;
};

} // namespace

// What the callbacks need, kept apart from AvisosGtk so that it can outlive it. Each pending call
// holds it through its Llamada and each subscription through its own shared_ptr. Fields are
// grouped by the thread that may touch them; those under the mutex may be used from any thread.
struct AvisosGtk::Estado {
    GDBusConnection* bus = nullptr;
    GCancellable* cancelable = g_cancellable_new();
    // Set first in the destructor; callbacks test it before touching the queue or the maps.
    std::atomic<bool> cerrado{false};
    guint senal_accion = 0;
    guint senal_ficha = 0;
    guint senal_cierre = 0;
    guint senal_dueno = 0;

    // Desde cualquier hilo, con el cerrojo.
    std::mutex cerrojo;
    // Empty means that the bus has to be asked; consultado has a meaning only while this holds a
    // value.
    std::optional<bool> servicio;
    std::chrono::steady_clock::time_point consultado;
    Manejador manejador;

    // Solo en el hilo principal.
    enum class Fase { Desconocidas, Pidiendo, Sabidas } fase = Fase::Desconocidas;
    bool marcado = true; // el servidor interpreta marcado en el cuerpo
    bool acciones = false;
    unsigned generacion = 0; // cambia cuando otro proceso pasa a ser el servidor
    // Hasta saber las capacidades, y luego mientras haya demasiados en vuelo.
    plataforma::ColaAvisos cola;
    // Keyed by the id the server returned. An entry with an empty destination is still one of our
    // notices, and its click is delivered with no destination.
    std::map<guint32, std::optional<std::string>> destinos;
    // La ficha de activación que el servidor manda justo antes de ActionInvoked.
    std::map<guint32, std::string> fichas;
    // Señales de ids aún sin respuesta de Notify: pueden ser de un aviso nuestro en vuelo.
    IdsRecientes pulsados_pronto;
    IdsRecientes cerrados_pronto;

    // Runs when the last holder lets go, possibly inside a late callback. The bus is null when the
    // object was built without one.
    ~Estado() {
        g_object_unref(cancelable);
        if (bus != nullptr)
            g_object_unref(bus);
    }

    // Writes the answer and its time under one lock, so disponibles reads a matching pair.
    void recordar_servicio(bool hay) {
        std::lock_guard<std::mutex> g(cerrojo);
        servicio = hay;
        consultado = std::chrono::steady_clock::now();
    }
};

namespace {

using Estado = AvisosGtk::Estado;

// Context of one asynchronous call. It travels as a raw pointer and its callback takes ownership
// back. generacion records which server was current when the call left; destino is used by Notify
// alone.
struct Llamada {
    std::shared_ptr<Estado> estado;
    unsigned generacion = 0;
    std::optional<std::string> destino;
};

// A token serves one click: taking it removes it. The result is empty when the server sent none.
std::optional<std::string> tomar_ficha(Estado& e, guint32 id) {
    auto it = e.fichas.find(id);
    if (it == e.fichas.end())
        return std::nullopt;
    auto ficha = std::move(it->second);
    e.fichas.erase(it);
    return ficha;
}

void pulsado(Estado& e, guint32 id, std::optional<std::string> destino) {
    // Con la ficha del clic el compositor deja que la ventana pase al frente.
    FichaEnCurso ficha(tomar_ficha(e, id));
    Manejador m;
    {
        // The handler is copied under the lock and called outside it, so it can call al_pulsar
        // itself without deadlocking on this non-recursive mutex.
        std::lock_guard<std::mutex> g(e.cerrojo);
        m = e.manejador;
    }
    // Without a handler the click is logged and dropped, not kept for one set later.
    if (!m) {
        registro::aviso(registro::avisos, "aviso pulsado antes de iniciar los avisos");
        return;
    }
    sin_excepciones(registro::avisos, "la pulsación de un aviso", [&] { m(std::move(destino)); });
}

// El aviso ya hizo su trabajo: que no se quede en pantalla (hay servidores que no lo quitan).
void cerrar_aviso(Estado& e, guint32 id) {
    // No callback is given, so a failure to close goes unnoticed, and the call is not tied to
    // cancelable.
    g_dbus_connection_call(e.bus, servicio, ruta, interfaz, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

// Declared early because sending is a cycle: avanzar leads to enviar, whose reply calls avanzar
// again for the notices still waiting.
void avanzar(const std::shared_ptr<Estado>& e);

void al_responder_notify(GObject* fuente, GAsyncResult* resultado, gpointer dato) {
    // Owned from the first line, so the context is freed on each path, including cancelled calls,
    // whose callback GLib still runs.
    std::unique_ptr<Llamada> l(static_cast<Llamada*>(dato));
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, &error);
    Estado& e = *l->estado;
    sin_excepciones(registro::avisos, "la respuesta a un aviso", [&] {
        if (e.cerrado)
            return;
        // Reported for failures as well as successes, and before en_vuelo is read below, so that
        // count no longer includes this call.
        e.cola.respondido();
        if (r == nullptr) {
            if (!cancelado(error)) {
                // Removes the D-Bus prefix that GLib puts before the server's own message, leaving
                // a readable log line.
                g_dbus_error_strip_remote_error(error);
                registro::aviso(registro::avisos,
                                texto_gerror(error, "el servidor de avisos rechazó el aviso"));
            }
        } else if (l->generacion == e.generacion) {
            // An id from an earlier server means nothing to the current one and could match a
            // different notice there, so a reply of another generation is not recorded.
            guint32 id = 0;
            g_variant_get(r, "(u)", &id);
            // Clicks are tested before closures. If ActionInvoked and then NotificationClosed for
            // id 7 both overtake the reply, 7 is in both lists; testing the closure first would
            // lose the click.
            if (e.pulsados_pronto.tomar(id)) {
                cerrar_aviso(e, id);
                pulsado(e, id, std::move(l->destino));
            } else if (!e.cerrados_pronto.tomar(id)) {
                // The map is ordered by id, so at 512 entries the lowest id is forgotten, and a
                // later click on that notice is not delivered.
                if (e.destinos.size() >= maximo_recordados)
                    e.destinos.erase(e.destinos.begin());
                e.destinos[id] = std::move(l->destino);
            }
        }
        // With no reply pending, the ids left over belong to no notice of ours. Keeping them could
        // make a later notice that receives the same id look already clicked or closed.
        if (e.cola.en_vuelo() == 0) {
            e.pulsados_pronto.vaciar();
            e.cerrados_pronto.vaciar();
        }
        avanzar(l->estado);
    });
    if (r != nullptr)
        g_variant_unref(r);
    g_clear_error(&error);
}

// Builds and sends one Notify call without waiting; the outcome reaches al_responder_notify. Needs
// a bus and is meant for the main thread, since it reads the capabilities without a lock.
void enviar(const std::shared_ptr<Estado>& e, const plataforma::AvisoNativo& aviso) {
    const auto& id = identidad();
    const std::string id_paquete(id.id_paquete);
    const std::string nombre(id.nombre_producto);
    // Con marcado, el cuerpo de la página se escapa: nunca se vuelve negrita, enlace o imagen.
    // El título es siempre texto llano para el servidor: escaparlo enseñaría "&lt;" y "&amp;".
    const std::string& titulo = aviso.titulo;
    const std::string cuerpo = e->marcado ? escapar(aviso.cuerpo) : aviso.cuerpo;

    GVariantBuilder acciones;
    g_variant_builder_init(&acciones, G_VARIANT_TYPE("as"));
    // The array holds pairs of key and label. al_invocar_accion reacts to the key "default" alone,
    // so both places must agree. A server without actions gets an empty array.
    if (e->acciones) {
        g_variant_builder_add(&acciones, "s", "default");
        g_variant_builder_add(&acciones, "s", "Abrir");
    }
    GVariantBuilder pistas;
    g_variant_builder_init(&pistas, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&pistas, "{sv}", "desktop-entry",
                          g_variant_new_string(id_paquete.c_str()));
    g_variant_builder_add(&pistas, "{sv}", "category", g_variant_new_string("im.received"));
    // The notification protocol wants a byte here, not an integer; 1 is normal urgency.
    g_variant_builder_add(&pistas, "{sv}", "urgency", g_variant_new_byte(1));
    // Los servidores ignoran las pistas que no conocen: el hilo queda como dato.
    g_variant_builder_add(&pistas, "{sv}", "x-tinda-hilo",
                          g_variant_new_string(aviso.hilo.c_str()));
    if (aviso.sonido)
        g_variant_builder_add(&pistas, "{sv}", "sound-name",
                              g_variant_new_string("message-new-instant"));
    else
        g_variant_builder_add(&pistas, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));

    // The 0 asks for a new notification instead of replacing one, and the final -1 leaves the
    // duration to the server. g_variant_new consumes both builders and the call consumes the
    // floating result, so nothing is freed here.
    GVariant* parametros = g_variant_new("(susssasa{sv}i)", nombre.c_str(), 0u, id_paquete.c_str(),
                                         titulo.c_str(), cuerpo.c_str(), &acciones, &pistas, -1);
    g_dbus_connection_call(e->bus, servicio, ruta, interfaz, "Notify", parametros,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, e->cancelable,
                           al_responder_notify, new Llamada{e, e->generacion, aviso.destino});
}

// Salen los que caben en vuelo, en orden; cuando ya nada espera, la línea de los descartados.
void bombear(const std::shared_ptr<Estado>& e) {
    while (auto a = e->cola.siguiente())
        enviar(e, *a);
    if (auto linea = e->cola.informe_descartados())
        registro::aviso(registro::avisos, *linea);
}

void pedir_capacidades(const std::shared_ptr<Estado>& e);

// Decides whether notices may leave. If three arrive in a burst at the start, the first finds
// Desconocidas and triggers the question, the other two find Pidiendo and just wait, and
// al_responder_capacidades then releases what the queue allows.
void avanzar(const std::shared_ptr<Estado>& e) {
    switch (e->fase) {
    case Estado::Fase::Sabidas:
        bombear(e);
        break;
    case Estado::Fase::Desconocidas:
        // The server is questioned only when a notice is waiting, so an idle application does not
        // start it.
        if (e->cola.en_espera() > 0)
            pedir_capacidades(e);
        break;
    case Estado::Fase::Pidiendo:
        break;
    }
}

void al_responder_capacidades(GObject* fuente, GAsyncResult* resultado, gpointer dato) {
    std::unique_ptr<Llamada> l(static_cast<Llamada*>(dato));
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, &error);
    const auto& e = l->estado;
    sin_excepciones(registro::avisos, "las capacidades del servidor de avisos", [&] {
        if (e->cerrado || cancelado(error))
            return;
        // Reset before the branches: a failed question leaves this phase in place, so the next
        // avanzar with notices waiting asks again, while the other paths set their own phase.
        e->fase = Estado::Fase::Desconocidas;
        if (r == nullptr) {
            // Sin saber qué interpreta el servidor, se escapa por si acaso; si el servidor no
            // está, Notify fallará con su propio aviso.
            e->marcado = true;
            e->acciones = true;
            bombear(e);
            return;
        }
        if (l->generacion != e->generacion) {
            // Respondió el servidor anterior: se pregunta al nuevo.
            pedir_capacidades(e);
            return;
        }
        // A capability the server does not list stays false. A list with only "body" and "actions"
        // gives marcado false and acciones true: the body goes out unescaped and the click action
        // is offered.
        bool marcado = false;
        bool acciones = false;
        GVariantIter* lista = nullptr;
        g_variant_get(r, "(as)", &lista);
        const gchar* c = nullptr;
        while (g_variant_iter_next(lista, "&s", &c)) {
            marcado = marcado || g_strcmp0(c, "body-markup") == 0;
            acciones = acciones || g_strcmp0(c, "actions") == 0;
        }
        g_variant_iter_free(lista);
        e->marcado = marcado;
        e->acciones = acciones;
        e->fase = Estado::Fase::Sabidas;
        bombear(e);
    });
    if (r != nullptr)
        g_variant_unref(r);
    g_clear_error(&error);
}

void pedir_capacidades(const std::shared_ptr<Estado>& e) {
    // Set before the call so that notices arriving meanwhile do not start a second question.
    e->fase = Estado::Fase::Pidiendo;
    g_dbus_connection_call(e->bus, servicio, ruta, interfaz, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, e->cancelable,
                           al_responder_capacidades, new Llamada{e, e->generacion, std::nullopt});
}

// Subscriptions carry a heap-allocated shared_ptr made by suscribir, not a Llamada; the reference
// is valid while that subscription's data exists.
Estado& estado_de(gpointer dato) {
    return **static_cast<std::shared_ptr<Estado>*>(dato);
}

void al_invocar_accion(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parametros, gpointer dato) {
    Estado& e = estado_de(dato);
    // The body comes from another process, and g_variant_get requires a matching type, so the
    // shape is checked before unpacking.
    if (e.cerrado || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    const gchar* clave = nullptr;
    g_variant_get(parametros, "(u&s)", &id, &clave);
    if (g_strcmp0(clave, "default") != 0)
        return;
    sin_excepciones(registro::avisos, "la pulsación de un aviso", [&] {
        auto it = e.destinos.find(id);
        if (it == e.destinos.end()) {
            // La pulsación puede adelantarse a la respuesta de Notify; si no hay ninguna en
            // vuelo, el aviso es de otra aplicación.
            if (e.cola.en_vuelo() > 0)
                e.pulsados_pronto.anotar(id);
            return;
        }
        // The entry is removed before the handler runs, so a second ActionInvoked for the same id
        // does not deliver the click twice.
        auto destino = std::move(it->second);
        e.destinos.erase(it);
        cerrar_aviso(e, id);
        pulsado(e, id, std::move(destino));
    });
}

void al_recibir_ficha(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parametros, gpointer dato) {
    Estado& e = estado_de(dato);
    if (e.cerrado || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    const gchar* ficha = nullptr;
    g_variant_get(parametros, "(u&s)", &id, &ficha);
    sin_excepciones(registro::avisos, "la ficha de activación de un aviso", [&] {
        // Solo de avisos nuestros (o de uno que aún espera la respuesta de Notify).
        if (!ficha_valida(ficha) || (e.destinos.count(id) == 0 && e.cola.en_vuelo() == 0))
            return;
        // Tokens normally leave with their click, with the closure or with a change of server; the
        // limit covers those for which none of that arrives.
        if (e.fichas.size() >= maximo_recordados)
            e.fichas.erase(e.fichas.begin());
        e.fichas[id] = ficha;
    });
}

void al_cerrar_aviso(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parametros, gpointer dato) {
    Estado& e = estado_de(dato);
    if (e.cerrado || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(uu)")))
        return;
    guint32 id = 0;
    guint32 razon = 0;
    g_variant_get(parametros, "(uu)", &id, &razon);
    sin_excepciones(registro::avisos, "el cierre de un aviso", [&] {
        e.fichas.erase(id);
        // Erasing 0 entries means the id is unknown. If a Notify is pending it may be ours: when
        // id 9 closes before its reply, noting it keeps al_responder_notify from storing a
        // destination for a notice already gone.
        if (e.destinos.erase(id) == 0 && e.cola.en_vuelo() > 0)
            e.cerrados_pronto.anotar(id);
    });
}

// Otro proceso toma el nombre del servicio (o lo suelta): lo sabido del anterior no vale.
void al_cambiar_dueno(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parametros, gpointer dato) {
    Estado& e = estado_de(dato);
    if (e.cerrado || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(sss)")))
        return;
    const gchar* nombre = nullptr;
    const gchar* antes = nullptr;
    const gchar* ahora = nullptr;
    g_variant_get(parametros, "(&s&s&s)", &nombre, &antes, &ahora);
    sin_excepciones(registro::avisos, "el cambio de servidor de avisos", [&] {
        {
            std::lock_guard<std::mutex> g(e.cerrojo);
            // Done for a server that appears as well as for one that leaves, so the next
            // disponibles asks the bus again.
            e.servicio.reset();
        }
        // Our own Notify may have started that server; raising the generation here would discard
        // the reply to that very notice.
        if (antes == nullptr || antes[0] == '\0')
            return; // aparece un servidor donde no había ninguno
        ++e.generacion;
        // A question in progress stays in Pidiendo. If it left with generation 0 and the counter
        // is now 1, its successful reply sees the mismatch and asks again.
        if (e.fase == Estado::Fase::Sabidas)
            e.fase = Estado::Fase::Desconocidas;
        // Ids are numbered by each server, so the new one may reuse these values for other
        // notices.
        e.destinos.clear();
        e.fichas.clear();
        e.pulsados_pronto.vaciar();
        e.cerrados_pronto.vaciar();
    });
}

guint suscribir(const std::shared_ptr<Estado>& e, const char* emisor, const char* iface,
                const char* miembro, const char* objeto, const char* arg0,
                GDBusSignalCallback retorno) {
    // GLib delivers signals in the main context that is the thread default when subscribing, so
    // the thread that builds AvisosGtk decides where the handlers run. Each subscription owns a
    // copy of the shared_ptr, deleted by the last argument.
    return g_dbus_connection_signal_subscribe(
        e->bus, emisor, iface, miembro, objeto, arg0, G_DBUS_SIGNAL_FLAGS_NONE, retorno,
        new std::shared_ptr<Estado>(e),
        [](gpointer dato) { delete static_cast<std::shared_ptr<Estado>*>(dato); });
}

} // namespace

// A null bus still gives a usable object: disponibles answers false, publicar returns an error and
// consultar_permiso reports SinServicio.
AvisosGtk::AvisosGtk(GDBusConnection* bus, plataforma::Ejecutor& ejecutor)
    : estado_(std::make_shared<Estado>()), ejecutor_(ejecutor) {
    if (bus == nullptr)
        return;
    estado_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    estado_->senal_accion =
        suscribir(estado_, servicio, interfaz, "ActionInvoked", ruta, nullptr, al_invocar_accion);
    estado_->senal_ficha =
        suscribir(estado_, servicio, interfaz, "ActivationToken", ruta, nullptr, al_recibir_ficha);
    estado_->senal_cierre = suscribir(estado_, servicio, interfaz, "NotificationClosed", ruta,
                                      nullptr, al_cerrar_aviso);
    // The service name goes as the first-argument filter, so owner changes of other names on the
    // bus do not reach the handler.
    estado_->senal_dueno =
        suscribir(estado_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                  "/org/freedesktop/DBus", servicio, al_cambiar_dueno);
}

AvisosGtk::~AvisosGtk() {
    estado_->cerrado = true;
    // Lo que aún esperaba turno no se mostrará: que conste.
    if (auto linea = estado_->cola.cerrar())
        registro::aviso(registro::avisos, *linea);
    // Pending Notify and GetCapabilities calls finish with a cancellation error; their callbacks
    // still run, see cerrado and just free their context.
    g_cancellable_cancel(estado_->cancelable);
    if (estado_->bus == nullptr)
        return;
    for (guint s :
         {estado_->senal_accion, estado_->senal_ficha, estado_->senal_cierre, estado_->senal_dueno})
        if (s != 0)
            g_dbus_connection_signal_unsubscribe(estado_->bus, s);
}

// May block: with a hung bus the two questions of up to 1000 ms each can hold the caller for about
// 2 seconds.
bool AvisosGtk::disponibles() {
    auto& e = *estado_;
    if (e.bus == nullptr || g_dbus_connection_is_closed(e.bus))
        return false;
    {
        std::lock_guard<std::mutex> g(e.cerrojo);
        // An answer from second 0 is reused at second 4, but at second 5 the comparison fails and
        // the bus is asked again.
        if (e.servicio && std::chrono::steady_clock::now() - e.consultado < vigencia_servicio)
            return *e.servicio;
    }
    // Asked with the lock released, so a slow bus does not hold up al_pulsar or the delivery of a
    // click.
    const bool hay = servicio_presente(e.bus);
    e.recordar_servicio(hay);
    return hay;
}

// Success means that the notice was handed over, not that it was shown; a later rejection by the
// server is only logged. The notice and the shared state are captured by value because the work
// may run after this returns.
Resultado<void> AvisosGtk::publicar(const plataforma::AvisoNativo& aviso) {
    if (estado_->bus == nullptr)
        return fallo("sin bus de sesión");
    en_principal_o_ya(
        [e = estado_, aviso] {
            if (e->cerrado)
                return;
            e->cola.poner(aviso);
            avanzar(e);
        },
        registro::avisos, "un aviso");
    return {};
}

// Uses GetServerInformation as a probe: a server that answers counts as permission granted,
// whatever the reply says. It blocks for up to the given limit, hence the worker thread.
plataforma::RespuestaPermisoAvisos AvisosGtk::consultar_permiso(std::chrono::milliseconds limite) {
    TINDA_SOLO_TRABAJADOR(ejecutor_);
    using plataforma::SinEstadoPermiso;
    auto& e = *estado_;
    if (e.bus == nullptr)
        return tl::make_unexpected(SinEstadoPermiso::SinServicio);
    // A limit of 0 or less becomes 1 ms, because GLib reads -1 as its default timeout; one beyond
    // INT_MAX is cut to fit the int parameter.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(limite.count(), 1, INT_MAX);
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        e.bus, servicio, ruta, interfaz, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(ms), nullptr, &error);
    if (r != nullptr) {
        g_variant_unref(r);
        e.recordar_servicio(true);
        return plataforma::EstadoPermiso::Concedido;
    }
    // Silence is not absence: these errors report SinRespuesta and leave the remembered
    // availability untouched.
    const bool tarde = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
    g_clear_error(&error);
    if (tarde)
        return tl::make_unexpected(SinEstadoPermiso::SinRespuesta);
    // Other errors count as having no server, and disponibles repeats that answer until it expires
    // or the name changes owner.
    e.recordar_servicio(false);
    return tl::make_unexpected(SinEstadoPermiso::SinServicio);
}

// No question is put to the user; asking for permission gives the same answer as querying it.
plataforma::RespuestaPermisoAvisos AvisosGtk::pedir_permiso(std::chrono::milliseconds limite) {
    TINDA_SOLO_TRABAJADOR(ejecutor_);
    return consultar_permiso(limite);
}

// Replaces the previous handler. The lock is needed because pulsado may be copying it on the main
// thread.
void AvisosGtk::al_pulsar(std::function<void(std::optional<std::string>)> manejador) {
    std::lock_guard<std::mutex> g(estado_->cerrojo);
    estado_->manejador = std::move(manejador);
}

} // namespace tinda::gtk
