// El backend de avisos contra un bus de sesión de verdad: un dbus-daemon privado por prueba y
// un servidor de org.freedesktop.Notifications en el mismo proceso (su propio hilo y contexto),
// que anota lo que recibe y emite las señales que la prueba le pide.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "plataforma_gtk/activacion_gtk.hpp"
#include "plataforma_gtk/avisos_gtk.hpp"
#include "plataforma_gtk/ejecutor_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda {
namespace {

using namespace std::chrono_literals;
using plataforma::AvisoNativo;
using plataforma::EstadoPermiso;
using plataforma::RespuestaPermisoAvisos;
using plataforma::SinEstadoPermiso;

// The expected answer when nobody can serve the notifications; built once as the full response
// type so that EXPECT_EQ can compare it directly.
const RespuestaPermisoAvisos sin_servicio = tl::make_unexpected(SinEstadoPermiso::SinServicio);

// Da vueltas al contexto principal (el de la prueba) hasta que se cumpla; plazo holgado.
bool esperar(const std::function<bool()>& condicion, std::chrono::seconds plazo = 20s) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (true) {
        // FALSE makes each turn non-blocking: it dispatches what is ready and returns. A blocking
        // turn could sleep past the deadline, since a change made by the server thread need not
        // wake this context.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // Checked before the deadline, so the condition is tested at least once and still counts
        // if it came true during the last turns.
        if (condicion())
            return true;
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

// Lo que bloquea se pregunta desde otro hilo, como lo hace el programa: la prueba es el
// principal.
template <class F> auto en_otro_hilo(F f) {
    // launch::async forces a real second thread; a deferred task would run here, inside get(). The
    // calling thread waits without turning its context, so f must be able to finish without help
    // from the main loop.
    return std::async(std::launch::async, std::move(f)).get();
}

// Unas vueltas más, para ver que algo no pasa.
void dar_vueltas(std::chrono::milliseconds tiempo = 300ms) {
    const auto fin = std::chrono::steady_clock::now() + tiempo;
    while (std::chrono::steady_clock::now() < fin) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Un dbus-daemon de sesión con su configuración: solo son activables los servicios que se le
// den (nombre → ejecutable).
class BusPrivado {
public:
    // Writes one .service file per entry in a folder of its own, and the configuration names that
    // folder alone, so services installed on the machine cannot be activated here. With the
    // default empty map nothing is activable.
    explicit BusPrivado(const std::map<std::string, std::string>& activables = {}) {
        const auto servicios = carpeta_.ruta() / "servicios";
        std::filesystem::create_directories(servicios);
        for (const auto& [nombre, exec] : activables)
            std::ofstream(servicios / (nombre + ".service"))
                << "[D-BUS Service]\nName=" << nombre << "\nExec=" << exec << "\n";
        const auto config = carpeta_.ruta() / "bus.conf";
        // The temporary stream closes at the end of this statement, so the configuration is
        // complete on disk before the daemon is started to read it. The policy lets any connection
        // own any name, which the test server needs to claim org.freedesktop.Notifications.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir="
            << carpeta_.ruta().string() << "</listen><servicedir>" << servicios.string()
            << "</servicedir><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string opcion = "--config-file=" + config.string();
        // --nofork keeps the daemon in the spawned process, so pid_ is the one to signal later.
        // --print-address=1 sends the chosen address to standard output, which is the pipe read
        // below.
        const gchar* argv[] = {TINDA_DBUS_DAEMON, opcion.c_str(), "--nofork", "--print-address=1",
                               nullptr};
        gint salida = -1;
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for the waitpid in the destructor. On failure
        // the constructor records it and returns with direccion_ empty and pid_ still 0; the
        // fixture's SetUp stops on the empty address.
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<gchar**>(argv), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &pid_, nullptr, &salida, nullptr, &error)) {
            ADD_FAILURE() << gtk::texto_gerror(error, "dbus-daemon no arrancó");
            return;
        }
        char c = 0;
        // Reading up to the newline doubles as the wait for start-up: read blocks until the daemon
        // has printed its address. If the daemon dies first, end of file ends the loop instead of
        // hanging it.
        while (::read(salida, &c, 1) == 1 && c != '\n')
            direccion_ += c;
        ::close(salida);
    }
    ~BusPrivado() {
        // Waiting after the signal avoids a zombie and ensures that the daemon has ended before
        // carpeta_, destroyed after this body, goes away. The check matters: kill with pid 0 would
        // signal the whole process group of the tests.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BusPrivado(const BusPrivado&) = delete;
    BusPrivado& operator=(const BusPrivado&) = delete;

    const std::string& direccion() const { return direccion_; }

    // Opens a new connection on each call instead of sharing one, so the server and the client
    // under test are separate peers on the bus. The caller owns the result and must close and
    // unref it; on failure it is null and the test is already marked as failed.
    GDBusConnection* conectar() const {
        GError* error = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            direccion_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (c == nullptr)
            ADD_FAILURE() << gtk::texto_gerror(error, "sin conexión al bus privado");
        return c;
    }

private:
    prueba::CarpetaTemporal carpeta_;
    GPid pid_ = 0;
    std::string direccion_;
};

// GDBus checks incoming calls against this description, so a method or signature absent from it is
// refused before al_llamar runs. Emitting is not limited by it: a test also sends ActivationToken,
// which is not declared here.
constexpr const char* introspeccion = R"(<node>
 <interface name='org.freedesktop.Notifications'>
  <method name='GetCapabilities'><arg type='as' direction='out'/></method>
  <method name='Notify'>
   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
   <arg type='u' direction='out'/>
  </method>
  <method name='CloseNotification'><arg type='u' direction='in'/></method>
  <method name='GetServerInformation'>
   <arg type='s' direction='out'/><arg type='s' direction='out'/>
   <arg type='s' direction='out'/><arg type='s' direction='out'/>
  </method>
  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
 </interface>
</node>)";

// One Notify call, copied out of its message so that it outlives it. All fields but id come from
// the caller; id is the number the server assigns, which the tests use to aim their signals.
struct Recibido {
    std::string app;
    guint32 reemplaza = 0;
    std::string icono;
    std::string titulo;
    std::string cuerpo;
    std::vector<std::string> acciones;
    std::map<std::string, std::string> pistas; // valor con g_variant_print
    gint32 espera = 0;
    guint32 id = 0;
};

// Un servidor de avisos en su hilo, dueño del nombre mientras vive.
class ServidorAvisos {
public:
    // Chooses how the server behaves in one test. It is copied in before the thread starts and not
    // changed afterwards, so the server thread reads it without the lock.
    struct Config {
        std::vector<std::string> capacidades{"actions", "body", "body-markup"};
        bool contesta_informacion = true;
        std::optional<std::string> error_notify;
        bool pulsa_antes_de_responder = false;
        bool retiene_notify = false; // Notify espera a responder_retenidos()
    };

    ServidorAvisos(const BusPrivado& bus, Config config) : config_(std::move(config)) {
        std::promise<bool> listo;
        auto futuro = listo.get_future();
        // The thread publishes contexto_, bucle_ and conexion_ before it fulfils the promise, so
        // once the future is ready the test can call emitir or responder_retenidos without locking
        // them. Success also means that the name is already owned.
        hilo_ = std::thread([this, &bus, &listo] { correr(bus, listo); });
        if (futuro.wait_for(20s) != std::future_status::ready || !futuro.get())
            ADD_FAILURE() << "el servidor de avisos de prueba no arrancó";
    }
    ~ServidorAvisos() {
        // Quitting the loop from here lets correr leave it and do its own cleanup in the server
        // thread. The join must follow, because that cleanup still uses the members of this
        // object.
        if (bucle_ != nullptr)
            g_main_loop_quit(bucle_);
        hilo_.join();
    }
    ServidorAvisos(const ServidorAvisos&) = delete;
    ServidorAvisos& operator=(const ServidorAvisos&) = delete;

    std::vector<Recibido> recibidos() {
        // The server thread appends while the test polls, so the getters hand out a copy made
        // under the lock; a reference would be read after the lock was released.
        std::lock_guard<std::mutex> g(m_);
        return recibidos_;
    }
    std::vector<guint32> cerrados() {
        std::lock_guard<std::mutex> g(m_);
        return cerrados_;
    }
    int capacidades_pedidas() {
        std::lock_guard<std::mutex> g(m_);
        return capacidades_pedidas_;
    }
    void emitir(const char* senal, GVariant* parametros) {
        // The null destination broadcasts the signal to whoever is subscribed. It is called from
        // the test's thread and from the server's own; GDBus connections accept both.
        g_dbus_connection_emit_signal(conexion_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", senal, parametros, nullptr);
        // Returns once the queued messages have been written out, so signals from consecutive
        // calls leave in the order of those calls.
        g_dbus_connection_flush_sync(conexion_, nullptr, nullptr);
    }
    void pulsar(guint32 id, const char* clave = "default") {
        emitir("ActionInvoked", g_variant_new("(us)", id, clave));
    }
    void cerrar(guint32 id) { emitir("NotificationClosed", g_variant_new("(uu)", id, 2u)); }
    // Contesta, en su hilo y en orden, los Notify retenidos.
    void responder_retenidos() {
        // retenidos_ has no lock because it belongs to the server thread, so the work is posted to
        // that thread's context. The call returns without waiting for the replies; tests must wait
        // for their effect.
        g_main_context_invoke(
            contexto_,
            [](gpointer dato) -> gboolean {
                auto* s = static_cast<ServidorAvisos*>(dato);
                for (auto& [inv, id] : s->retenidos_)
                    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", id));
                // Returning a value consumes the invocation. Emptying the list keeps correr from
                // answering the same ones again when the server closes.
                s->retenidos_.clear();
                return G_SOURCE_REMOVE;
            },
            this);
    }

private:
    void correr(const BusPrivado& bus, std::promise<bool>& listo) {
        GMainContext* contexto = g_main_context_new();
        contexto_ = contexto;
        // Must come before the object is registered: GDBus delivers method calls in the context
        // that is thread-default at registration. Without it they would go to the default context,
        // which the test drives from its own thread.
        g_main_context_push_thread_default(contexto);
        bucle_ = g_main_loop_new(contexto, FALSE);
        conexion_ = bus.conectar();
        bool bien = conexion_ != nullptr;
        guint registro = 0;
        if (bien) {
            GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(introspeccion, nullptr);
            static const GDBusInterfaceVTable tabla = {
                &ServidorAvisos::al_llamar, nullptr, nullptr, {}};
            // The object is registered before the name is requested, so a client that sees the
            // name owned finds the object already there to answer.
            registro = g_dbus_connection_register_object(
                conexion_, "/org/freedesktop/Notifications", nodo->interfaces[0], &tabla, this,
                nullptr, nullptr);
            g_dbus_node_info_unref(nodo);
            g_autoptr(GVariant) r = g_dbus_connection_call_sync(
                conexion_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 respuesta = 0;
            if (r != nullptr)
                g_variant_get(r, "(u)", &respuesta);
            // Only reply 1 is accepted. A failed call leaves respuesta at 0 and ends up here as a
            // failed start too, which the constructor reports.
            bien = registro != 0 && respuesta == 1;
        }
        // Lets the constructor go on. It is fulfilled on failure as well, so a server that cannot
        // start is reported at once instead of after the 20 seconds.
        listo.set_value(bien);
        if (bien)
            g_main_loop_run(bucle_);
        // Calls still held are joined with those left unanswered on purpose and ended with an
        // error, because each invocation stays alive until it is answered. This has to happen
        // before the connection is closed.
        for (auto& [i, id] : retenidos_)
            sin_responder_.push_back(i);
        for (auto* i : sin_responder_)
            g_dbus_method_invocation_return_dbus_error(i, "org.freedesktop.DBus.Error.Failed",
                                                       "fin de la prueba");
        if (conexion_ != nullptr) {
            if (registro != 0)
                g_dbus_connection_unregister_object(conexion_, registro);
            // Closing the connection makes the bus release the name, and that is how the client
            // learns that this server has gone.
            g_dbus_connection_close_sync(conexion_, nullptr, nullptr);
            g_object_unref(conexion_);
        }
        g_main_loop_unref(bucle_);
        g_main_context_pop_thread_default(contexto);
        g_main_context_unref(contexto);
    }

    // Handles each method call in the server thread, with the object passed as dato. Every path
    // must either answer inv or store it in sin_responder_ or retenidos_, where it is answered
    // later.
    static void al_llamar(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* metodo, GVariant* parametros, GDBusMethodInvocation* inv,
                          gpointer dato) {
        auto* s = static_cast<ServidorAvisos*>(dato);
        const std::string m = metodo;
        if (m == "GetCapabilities") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            for (const auto& c : s->config_.capacidades)
                g_variant_builder_add(&b, "s", c.c_str());
            {
                std::lock_guard<std::mutex> g(s->m_);
                ++s->capacidades_pedidas_;
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(as)", &b));
        } else if (m == "GetServerInformation") {
            if (!s->config_.contesta_informacion) {
                // Keeps the call without an answer so that the client runs into its own timeout;
                // correr ends it at shutdown.
                s->sin_responder_.push_back(inv);
                return;
            }
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(ssss)", "prueba", "tinda", "1.0", "1.2"));
        } else if (m == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parametros, "(u)", &id);
            {
                std::lock_guard<std::mutex> g(s->m_);
                s->cerrados_.push_back(id);
            }
            g_dbus_method_invocation_return_value(inv, nullptr);
            // Confirms the closing with the signal as well, after the reply, so a client that
            // asked to close a notice also receives NotificationClosed for it.
            s->emitir("NotificationClosed", g_variant_new("(uu)", id, 3u));
        } else if (m == "Notify") {
            // Rejected before anything is stored, so a refused notice does not appear in
            // recibidos().
            if (s->config_.error_notify) {
                g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed",
                                                           s->config_.error_notify->c_str());
                return;
            }
            Recibido r;
            const gchar *app, *icono, *titulo, *cuerpo;
            g_autoptr(GVariantIter) acciones = nullptr;
            g_autoptr(GVariantIter) pistas = nullptr;
            // The &s pointers borrow from parametros and are copied into r right after. The two
            // iterators are new objects, released by g_autoptr.
            g_variant_get(parametros, "(&su&s&s&sasa{sv}i)", &app, &r.reemplaza, &icono, &titulo,
                          &cuerpo, &acciones, &pistas, &r.espera);
            r.app = app;
            r.icono = icono;
            r.titulo = titulo;
            r.cuerpo = cuerpo;
            const gchar* accion = nullptr;
            while (g_variant_iter_next(acciones, "&s", &accion))
                r.acciones.emplace_back(accion);
            const gchar* clave = nullptr;
            GVariant* valor = nullptr;
            // Each turn hands over a new reference in valor, hence the unref; clave is borrowed.
            while (g_variant_iter_next(pistas, "{&sv}", &clave, &valor)) {
                // TRUE adds the type where the text alone would be ambiguous: a byte 1 prints as
                // "byte 0x01", while a string just gains quotes, as in 'im.received'.
                g_autofree gchar* texto = g_variant_print(valor, TRUE);
                r.pistas[clave] = texto;
                g_variant_unref(valor);
            }
            {
                std::lock_guard<std::mutex> g(s->m_);
                // The id is assigned under the same lock as the append, so a notice becomes
                // visible with its id already set and the list is in id order: three calls give 2,
                // 3 and 4.
                r.id = s->siguiente_id_++;
                s->recibidos_.push_back(r);
            }
            // The notice is already in recibidos_, so the test knows its id while the client is
            // still waiting for it.
            if (s->config_.retiene_notify) {
                s->retenidos_.emplace_back(inv, r.id);
                return;
            }
            // Emitted before the reply on the same connection, so the client receives a press for
            // an id that it has not been told yet.
            if (s->config_.pulsa_antes_de_responder)
                s->pulsar(r.id);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", r.id));
        } else {
            g_dbus_method_invocation_return_dbus_error(
                inv, "org.freedesktop.DBus.Error.UnknownMethod", "no");
        }
    }

    Config config_;
    // Started in the constructor's body, not in its initializer list, so the members declared
    // below are already built when the thread begins to use them.
    std::thread hilo_;
    GMainLoop* bucle_ = nullptr;
    GDBusConnection* conexion_ = nullptr;
    GMainContext* contexto_ = nullptr;
    // This list and the next are touched only in the server thread, which is why they have no
    // lock.
    std::vector<GDBusMethodInvocation*> sin_responder_;
    std::vector<std::pair<GDBusMethodInvocation*, guint32>> retenidos_;
    // Guards what both threads touch: the received notices, the closed ids and the count of
    // capability requests.
    std::mutex m_;
    std::vector<Recibido> recibidos_;
    std::vector<guint32> cerrados_;
    int capacidades_pedidas_ = 0;
    guint32 siguiente_id_ = 2; // como el primero que da dunst: no empiezan en 1
};

// La prueba es dueña del contexto principal, como lo es g_application_run del suyo.
class AvisosDbus : public testing::Test {
protected:
    void SetUp() override {
        // esperar and dar_vueltas turn the default context; owning it for the whole test keeps any
        // other thread from dispatching its callbacks, so en_hilo_principal means something.
        ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
        ASSERT_FALSE(bus.direccion().empty());
        conexion = bus.conectar();
        ASSERT_NE(conexion, nullptr);
    }
    void TearDown() override {
        // TearDown runs even if an ASSERT in SetUp failed, so the connection may be null here.
        if (conexion != nullptr) {
            g_dbus_connection_close_sync(conexion, nullptr, nullptr);
            g_object_unref(conexion);
        }
        // Lets callbacks left over from the closed connection run while this thread still owns the
        // context.
        dar_vueltas(50ms);
        g_main_context_release(g_main_context_default());
    }

    // Lo que le llega al manejador de pulsaciones, y en qué hilo.
    void escuchar(gtk::AvisosGtk& avisos) {
        avisos.al_pulsar([this](std::optional<std::string> destino) {
            pulsados.push_back(destino);
            // Once false it stays false, so one press delivered in another thread is enough to
            // fail the final check.
            en_hilo_principal = en_hilo_principal && std::this_thread::get_id() == principal;
        });
    }

    // Uses the destination as the grouping value too, or "tinda" when there is none: aviso("x",
    // "/t/1") has "/t/1" in both fields.
    static AvisoNativo aviso(std::string titulo, std::optional<std::string> destino,
                             bool sonido = true) {
        return {std::move(titulo), "cuerpo", destino ? *destino : "tinda", destino, sonido};
    }

    // Declared first so that it is destroyed last: the daemon outlives the other members of the
    // fixture.
    BusPrivado bus;
    GDBusConnection* conexion = nullptr;
    gtk::EjecutorGtk ejecutor;
    std::vector<std::optional<std::string>> pulsados;
    std::thread::id principal = std::this_thread::get_id();
    bool en_hilo_principal = true;
};

TEST_F(AvisosDbus, PublicaConLasPistasYEscapaSiHayMarcado) {
    // The server is declared before the notifier, here and in the tests that follow the same
    // pattern, so the notifier is destroyed first, while its server is still on the bus.
    ServidorAvisos servidor(bus, {});
    gtk::AvisosGtk avisos(conexion, ejecutor);
    ASSERT_TRUE(avisos.disponibles());
    ASSERT_TRUE(
        avisos.publicar({"Ana & <b>Luis</b>", "<b>x</b> & <a href='y'>z</a> <img src=\"q\">",
                         "/t/7/c/9", "/t/7/c/9/mensaje/3", true}));
    ASSERT_TRUE(avisos.publicar({"Descarga", "lista.pdf", "tinda", std::nullopt, false}));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 2; }));
    // Sent once the first two have arrived, so the capabilities are already known; the count at
    // the end shows that this one did not ask for them again.
    ASSERT_TRUE(avisos.publicar({"Tercero", "sin cambios", "tinda", std::nullopt, true}));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 3; }));

    const auto r = servidor.recibidos();
    EXPECT_EQ(r[0].titulo, "Ana & <b>Luis</b>") << "el título es texto llano: no se escapa";
    EXPECT_EQ(r[0].cuerpo, "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&apos;y&apos;&gt;z&lt;/a&gt; "
                           "&lt;img src=&quot;q&quot;&gt;");
    for (const auto& n : r) {
        EXPECT_EQ(n.app, "Tinda");
        EXPECT_EQ(n.reemplaza, 0u) << "ningún aviso sustituye a otro";
        EXPECT_EQ(n.icono, "app.tinda.escritorio");
        EXPECT_EQ(n.acciones, (std::vector<std::string>{"default", "Abrir"}));
        EXPECT_EQ(n.espera, -1);
    }
    // Compares the whole map, so an extra hint fails too. The destination "/t/7/c/9/mensaje/3" is
    // absent: it is not sent to the server.
    EXPECT_EQ(r[0].pistas, (std::map<std::string, std::string>{
                               {"desktop-entry", "'app.tinda.escritorio'"},
                               {"category", "'im.received'"},
                               {"urgency", "byte 0x01"},
                               {"x-tinda-hilo", "'/t/7/c/9'"},
                               {"sound-name", "'message-new-instant'"},
                           }));
    EXPECT_EQ(r[1].pistas.at("x-tinda-hilo"), "'tinda'");
    EXPECT_EQ(r[1].pistas.at("suppress-sound"), "true");
    EXPECT_EQ(r[1].pistas.count("sound-name"), 0u);
    EXPECT_EQ(servidor.capacidades_pedidas(), 1) << "las capacidades se piden una vez";
}

TEST_F(AvisosDbus, SinMarcadoNiAccionesElTextoVaTalCual) {
    ServidorAvisos::Config config;
    // Drops both "actions" and "body-markup" from the defaults, so the body must arrive unescaped
    // and the action list empty.
    config.capacidades = {"body"};
    ServidorAvisos servidor(bus, config);
    gtk::AvisosGtk avisos(conexion, ejecutor);
    ASSERT_TRUE(avisos.publicar({"A & B", "<b>x</b>", "/t/1", "/t/1", true}));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 1; }));
    const auto r = servidor.recibidos()[0];
    EXPECT_EQ(r.titulo, "A & B");
    EXPECT_EQ(r.cuerpo, "<b>x</b>");
    EXPECT_TRUE(r.acciones.empty());
}

TEST_F(AvisosDbus, LasPulsacionesLlevanSuDestino) {
    ServidorAvisos servidor(bus, {});
    gtk::AvisosGtk avisos(conexion, ejecutor);
    escuchar(avisos);
    ASSERT_TRUE(avisos.publicar(aviso("con destino", "/t/1/c/2")));
    ASSERT_TRUE(avisos.publicar(aviso("sin destino", std::nullopt)));
    ASSERT_TRUE(avisos.publicar(aviso("otra acción", "/t/3")));
    ASSERT_TRUE(avisos.publicar(aviso("cerrado", "/t/4")));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 4; }));
    const auto r = servidor.recibidos();
    dar_vueltas(); // las respuestas de Notify llegan al mapa

    servidor.pulsar(r[0].id);
    ASSERT_TRUE(esperar([&] { return pulsados.size() == 1; }));
    EXPECT_EQ(pulsados[0], "/t/1/c/2");
    // El aviso pulsado se cierra (el servidor puede no quitarlo solo) y se olvida.
    EXPECT_TRUE(esperar([&] { return servidor.cerrados() == std::vector<guint32>{r[0].id}; }));
    // A repeated press on a forgotten notice. Signals arrive in order, so if it were delivered it
    // would take position 1 of pulsados, where the next check expects the notice without
    // destination.
    servidor.pulsar(r[0].id);

    servidor.pulsar(r[1].id);
    ASSERT_TRUE(esperar([&] { return pulsados.size() == 2; }));
    EXPECT_EQ(pulsados[1], std::nullopt);

    // Otra acción, un id ajeno y un aviso ya cerrado: nada.
    servidor.pulsar(r[2].id, "otra");
    servidor.pulsar(9999);
    servidor.cerrar(r[3].id);
    servidor.pulsar(r[3].id);
    dar_vueltas();
    EXPECT_EQ(pulsados.size(), 2u);
    // El de la otra acción sigue esperando su pulsación.
    servidor.pulsar(r[2].id);
    ASSERT_TRUE(esperar([&] { return pulsados.size() == 3; }));
    EXPECT_EQ(pulsados[2], "/t/3");
    EXPECT_TRUE(en_hilo_principal);
}

// La ficha de activación llega antes que la pulsación; vale solo para su aviso y solo mientras
// se atiende la pulsación.
TEST_F(AvisosDbus, CadaPulsacionLlevaLaFichaDeSuAviso) {
    ServidorAvisos servidor(bus, {});
    gtk::AvisosGtk avisos(conexion, ejecutor);
    std::vector<std::optional<std::string>> fichas;
    avisos.al_pulsar([&](std::optional<std::string>) { fichas.push_back(gtk::ficha_en_curso()); });
    for (const char* titulo : {"con ficha", "sin ficha", "ficha mala"})
        ASSERT_TRUE(avisos.publicar(aviso(titulo, "/t/1")));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 3; }));
    const auto r = servidor.recibidos();
    dar_vueltas();

    // The three tokens are sent before any press: a good one, one with a line break and one for an
    // id that no notice has.
    servidor.emitir("ActivationToken", g_variant_new("(us)", r[0].id, "ficha-1"));
    servidor.emitir("ActivationToken", g_variant_new("(us)", r[2].id, "mala\nficha"));
    servidor.emitir("ActivationToken", g_variant_new("(us)", 9999u, "ajena"));
    // The notice without a token is pressed first, right after the others' tokens arrived. Its
    // empty result shows that a token is matched by id and not just taken from the last signal.
    servidor.pulsar(r[1].id);
    servidor.pulsar(r[0].id);
    servidor.pulsar(r[2].id);
    ASSERT_TRUE(esperar([&] { return fichas.size() == 3; }));
    EXPECT_EQ(fichas,
              (std::vector<std::optional<std::string>>{std::nullopt, "ficha-1", std::nullopt}));
    EXPECT_EQ(gtk::ficha_en_curso(), std::nullopt) << "la ficha no sobrevive a su pulsación";
}

TEST_F(AvisosDbus, UnaPulsacionQueSeAdelantaALaRespuesta) {
    ServidorAvisos::Config config;
    config.pulsa_antes_de_responder = true;
    ServidorAvisos servidor(bus, config);
    gtk::AvisosGtk avisos(conexion, ejecutor);
    escuchar(avisos);
    ASSERT_TRUE(avisos.publicar(aviso("rápido", "/t/5/c/6")));
    // The press for id 2 arrives before the reply that says the notice is 2, so it has to be kept
    // until then and matched to its destination.
    ASSERT_TRUE(esperar([&] { return pulsados.size() == 1; }));
    EXPECT_EQ(pulsados[0], "/t/5/c/6");
    EXPECT_TRUE(en_hilo_principal);
}

// Mientras Notify no responde, las señales de ids desconocidos se guardan por si son del aviso
// en vuelo; un servidor que no responde y manda señales sin parar no hace crecer eso sin fin:
// quedan las últimas.
TEST_F(AvisosDbus, LasSenalesAntesDeLaRespuestaSeAcotan) {
    ServidorAvisos::Config config;
    config.retiene_notify = true;
    ServidorAvisos servidor(bus, config);
    gtk::AvisosGtk avisos(conexion, ejecutor);
    escuchar(avisos);
    for (const char* destino : {"/t/viejo", "/t/nuevo", "/t/cerrado"})
        ASSERT_TRUE(avisos.publicar(aviso(destino, destino)));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 3; }));
    const auto r = servidor.recibidos();

    // One early press and one early close go first, followed by 600 signals for unknown ids and
    // one last press. Whatever is kept must have lost the first two and still hold the last.
    servidor.pulsar(r[0].id);
    servidor.cerrar(r[2].id);
    for (guint32 i = 0; i < 300; ++i) {
        // The two ranges, 100000 to 100299 and 200000 to 200299, overlap neither each other nor
        // the real ids, which are 2, 3 and 4 here.
        servidor.pulsar(100000 + i);
        servidor.cerrar(200000 + i);
    }
    servidor.pulsar(r[1].id);
    // Las respuestas salen tras las señales por la misma conexión, y llegan en ese orden.
    servidor.responder_retenidos();
    ASSERT_TRUE(esperar([&] { return !pulsados.empty(); }));
    // The wait above ends with the first press; these extra turns give a wrongly kept second one
    // time to show up.
    dar_vueltas();
    EXPECT_EQ(pulsados, (std::vector<std::optional<std::string>>{"/t/nuevo"}))
        << "la pulsación temprana más antigua se olvidó; la última no";
    // El cierre temprano también se olvidó: el aviso quedó recordado y su pulsación vale.
    servidor.pulsar(r[2].id);
    ASSERT_TRUE(esperar([&] { return pulsados.size() == 2; }));
    EXPECT_EQ(pulsados[1], "/t/cerrado");
}

TEST_F(AvisosDbus, PulsadoAntesDeIniciarSoloAvisa) {
    ServidorAvisos servidor(bus, {});
    gtk::AvisosGtk avisos(conexion, ejecutor);
    prueba::CapturaRegistro cap;
    ASSERT_TRUE(avisos.publicar(aviso("pronto", "/t/1")));
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 1; }));
    dar_vueltas();
    // No handler has been set with al_pulsar, so the press has nowhere to go and must leave a
    // warning in the log.
    servidor.pulsar(servidor.recibidos()[0].id);
    ASSERT_TRUE(esperar([&] { return !cap.lineas().empty(); }));
    EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::avisos");
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"aviso pulsado antes de iniciar los avisos"}));
}

TEST_F(AvisosDbus, ElRechazoDelServidorSeRegistra) {
    ServidorAvisos::Config config;
    config.error_notify = "demasiados avisos";
    ServidorAvisos servidor(bus, config);
    gtk::AvisosGtk avisos(conexion, ejecutor);
    prueba::CapturaRegistro cap;
    // publicar succeeds although the server will refuse: the refusal comes back later through the
    // main context and can be seen only in the log.
    ASSERT_TRUE(avisos.publicar(aviso("x", "/t/1"))) << "publicar no espera al servidor";
    ASSERT_TRUE(esperar([&] { return !cap.avisos().empty(); }));
    EXPECT_EQ(cap.avisos(), (std::vector<std::string>{
                                "el servidor de avisos rechazó el aviso: demasiados avisos"}));
    EXPECT_EQ(cap.lineas()[0].objetivo, "tinda_lib::avisos");
}

TEST_F(AvisosDbus, ConsultarElPermiso) {
    {
        gtk::AvisosGtk avisos(conexion, ejecutor);
        // The fixture's bus has no server yet and no service files, so the name has neither an
        // owner nor a way to get one.
        EXPECT_FALSE(avisos.disponibles()) << "ni dueño ni activable";
        EXPECT_EQ(en_otro_hilo([&] { return avisos.consultar_permiso(5000ms); }), sin_servicio);
        // Publicar sin servidor: el fallo llega después, como aviso del registro.
        prueba::CapturaRegistro cap;
        ASSERT_TRUE(avisos.publicar(aviso("nadie", "/t/1")));
        ASSERT_TRUE(esperar([&] { return !cap.avisos().empty(); }));
        // rfind with position 0 checks just the start of the line; the rest is the bus's own error
        // text, which is not fixed here.
        EXPECT_EQ(cap.avisos()[0].rfind("el servidor de avisos rechazó el aviso: ", 0), 0u)
            << cap.avisos()[0];
    }
    {
        ServidorAvisos servidor(bus, {});
        gtk::AvisosGtk avisos(conexion, ejecutor);
        EXPECT_TRUE(avisos.disponibles());
        // Sin permiso por aplicación: un servidor que contesta muestra los avisos, y pedir
        // no pregunta nada más.
        EXPECT_EQ(en_otro_hilo([&] { return avisos.consultar_permiso(5000ms); }),
                  EstadoPermiso::Concedido);
        EXPECT_EQ(en_otro_hilo([&] { return avisos.pedir_permiso(5000ms); }),
                  EstadoPermiso::Concedido);
    }
    {
        ServidorAvisos::Config config;
        // The server owns the name but leaves GetServerInformation unanswered, so the query must
        // use up its 300 ms and report SinRespuesta, not SinServicio.
        config.contesta_informacion = false;
        ServidorAvisos servidor(bus, config);
        gtk::AvisosGtk avisos(conexion, ejecutor);
        EXPECT_EQ(en_otro_hilo([&] { return avisos.consultar_permiso(300ms); }),
                  RespuestaPermisoAvisos(tl::make_unexpected(SinEstadoPermiso::SinRespuesta)));
    }
    // Sin bus de sesión.
    gtk::AvisosGtk sin_bus(nullptr, ejecutor);
    EXPECT_FALSE(sin_bus.disponibles());
    EXPECT_EQ(en_otro_hilo([&] { return sin_bus.consultar_permiso(1000ms); }), sin_servicio);
    // With no connection the failure is returned at once, unlike the case without a server, where
    // it arrives later through the log.
    auto r = sin_bus.publicar(aviso("x", std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin bus de sesión");
}

TEST(AvisosDbusActivable, UnServicioQueNoArrancaNoEstaDisponible) {
    // Not a fixture test, because the fixture's bus has no activable services; it therefore
    // acquires and releases the default context itself.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    gtk::EjecutorGtk ejecutor;
    {
        // /bin/false exits immediately without claiming the name. The bus lists the service as
        // activable, so disponibles() is true, but starting it fails and the query ends in
        // sin_servicio.
        BusPrivado bus(
            std::map<std::string, std::string>{{"org.freedesktop.Notifications", "/bin/false"}});
        GDBusConnection* conexion = bus.conectar();
        ASSERT_NE(conexion, nullptr);
        gtk::AvisosGtk avisos(conexion, ejecutor);
        EXPECT_TRUE(avisos.disponibles()) << "activable cuenta como presente";
        EXPECT_EQ(en_otro_hilo([&] { return avisos.consultar_permiso(10000ms); }), sin_servicio);
        g_dbus_connection_close_sync(conexion, nullptr, nullptr);
        g_object_unref(conexion);
    }
    // Released after the inner block, so the notifier and the bus are destroyed while this thread
    // still owns the context.
    g_main_context_release(g_main_context_default());
}

TEST_F(AvisosDbus, PublicarDesdeOtroHilo) {
    ServidorAvisos servidor(bus, {});
    gtk::AvisosGtk avisos(conexion, ejecutor);
    // Starts as a failure, so the later check cannot pass unless publicar really ran. The join
    // comes before r is read, which also orders the two threads' accesses.
    Resultado<void> r = fallo("sin llamar");
    std::thread hilo([&] { r = avisos.publicar(aviso("desde un trabajador", std::nullopt)); });
    hilo.join();
    ASSERT_TRUE(r);
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() == 1; }));
    EXPECT_EQ(servidor.recibidos()[0].titulo, "desde un trabajador");
}

TEST_F(AvisosDbus, OtroServidorEmpiezaDeCero) {
    gtk::AvisosGtk avisos(conexion, ejecutor);
    escuchar(avisos);
    {
        ServidorAvisos::Config config;
        // Without "body-markup", unlike the defaults of the second server; the difference reveals
        // whether old capabilities are reused.
        config.capacidades = {"body", "actions"};
        ServidorAvisos primero(bus, config);
        ASSERT_TRUE(avisos.publicar(aviso("<i>1</i>", "/t/viejo")));
        ASSERT_TRUE(esperar([&] { return primero.recibidos().size() == 1; }));
        EXPECT_EQ(primero.recibidos()[0].titulo, "<i>1</i>");
        // Lets the reply with id 2 arrive, so the notifier has that notice on record when the
        // server leaves; otherwise the later press on 2 would prove nothing.
        dar_vueltas();
    }
    ASSERT_TRUE(esperar([&] { return !avisos.disponibles(); })) << "el servidor se fue";

    ServidorAvisos segundo(bus, {});
    ASSERT_TRUE(esperar([&] { return avisos.disponibles(); }));
    // Mismo id que el aviso del primero: lo del servidor anterior se olvidó.
    segundo.pulsar(2);
    dar_vueltas();
    EXPECT_TRUE(pulsados.empty());
    // The second server declares body-markup, so this body must be escaped; with the first
    // server's capabilities it would go out as it is.
    ASSERT_TRUE(avisos.publicar({"2", "<i>2</i>", "/t/nuevo", "/t/nuevo", true}));
    ASSERT_TRUE(esperar([&] { return segundo.recibidos().size() == 1; }));
    EXPECT_EQ(segundo.recibidos()[0].cuerpo, "&lt;i&gt;2&lt;/i&gt;") << "capacidades nuevas";
    dar_vueltas();
    segundo.pulsar(segundo.recibidos()[0].id);
    ASSERT_TRUE(esperar([&] { return pulsados.size() == 1; }));
    EXPECT_EQ(pulsados[0], "/t/nuevo");
}

// Una ráfaga de 500 en un bus con el límite de respuestas pendientes de un dbus-daemon sin
// configurar (unas 128 por conexión): cada aviso llega al servidor o consta como descartado
// (los más viejos de la espera, en una sola línea), y ninguno falla.
TEST_F(AvisosDbus, UnaRafagaNoSePierdeEnSilencio) {
    ServidorAvisos servidor(bus, {});
    gtk::AvisosGtk avisos(conexion, ejecutor);
    prueba::CapturaRegistro cap;
    constexpr std::size_t total = 500;
    // The titles are the numbers 0 to 499, used below to check order. The main context is not
    // turned inside this loop, so whatever depends on it piles up until the wait.
    for (std::size_t i = 0; i < total; ++i)
        ASSERT_TRUE(avisos.publicar(aviso(std::to_string(i), std::nullopt)));
    const std::string prefijo = "avisos descartados por ser demasiados a la vez: ";
    // Adds up the numbers that follow the prefix: a line ending in ": 12" counts 12 discarded
    // notices.
    auto descartados = [&] {
        std::size_t n = 0;
        for (const auto& a : cap.avisos())
            if (a.rfind(prefijo, 0) == 0)
                n += std::stoul(a.substr(prefijo.size()));
        return n;
    };
    // The >= ends the wait also when too many are counted; the exact total is checked after some
    // more turns, so a notice both delivered and counted as discarded shows up there.
    ASSERT_TRUE(esperar([&] { return servidor.recibidos().size() + descartados() >= total; }))
        << servidor.recibidos().size() << " recibidos, " << descartados() << " descartados";
    dar_vueltas();
    const auto recibidos = servidor.recibidos();
    EXPECT_EQ(recibidos.size() + descartados(), total);
    // Sin fallos del bus, y una sola línea de descartados.
    EXPECT_EQ(cap.avisos().size(), descartados() > 0 ? 1u : 0u)
        << (cap.avisos().empty() ? "" : cap.avisos().back());
    // En orden, y los últimos nunca se pierden.
    for (std::size_t i = 1; i < recibidos.size(); ++i)
        EXPECT_LT(std::stoul(recibidos[i - 1].titulo), std::stoul(recibidos[i].titulo));
    ASSERT_FALSE(recibidos.empty());
    EXPECT_EQ(recibidos.back().titulo, std::to_string(total - 1));
}

TEST_F(AvisosDbus, DestruirConUnAvisoEnVuelo) {
    ServidorAvisos servidor(bus, {});
    {
        gtk::AvisosGtk avisos(conexion, ejecutor);
        escuchar(avisos);
        ASSERT_TRUE(avisos.publicar(aviso("al salir", "/t/1")));
    }
    // The notifier is gone but the reply to its Notify may still be on its way; these turns
    // dispatch it, and a callback that used the destroyed object would run here.
    dar_vueltas();
    EXPECT_TRUE(pulsados.empty());
}

} // namespace
} // namespace tinda
