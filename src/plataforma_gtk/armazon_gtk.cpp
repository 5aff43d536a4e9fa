#include "plataforma_gtk/armazon_gtk.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>

#include <glib-unix.h>

#include "linux/carpetas.hpp"
#include "linux/inicio_sesion.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/activacion_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

// GApplication pasa la línea de órdenes por GOption antes de reenviarla: se tragaría "--",
// "--gapplication-service" y compañía. Con esta marca delante ningún argumento parece una
// opción; quien recibe la línea (esta instancia u otra primaria) la quita.
constexpr char marca_argumento = '\x1f';

std::vector<std::string> desmarcar(gchar** argv, gint argc) {
    std::vector<std::string> salida;
    for (gint i = 0; i < argc; ++i) {
        std::string a = argv[i] != nullptr ? argv[i] : "";
        if (i > 0 && !a.empty() && a.front() == marca_argumento)
            a.erase(0, 1);
        salida.push_back(std::move(a));
    }
    return salida;
}

} // namespace

ArmazonGtk::ArmazonGtk(int argc, char** argv) : fichas_(fichas_del_entorno()) {
    for (int i = 0; i < argc; ++i)
        argv_.emplace_back(argv[i] != nullptr ? argv[i] : "");
    if (argv_.empty())
        argv_.emplace_back("tinda");
    // La ruta real del programa ahora: el actualizador cambia la carpeta instalada en su sitio,
    // así que esta misma ruta tendrá luego el programa nuevo.
    if (char* real = ::realpath("/proc/self/exe", nullptr)) {
        ejecutable_ = real;
        std::free(real);
    }
}

ArmazonGtk::~ArmazonGtk() {
    if (aplicacion_ && aplicacion_->trabajos_pendientes() > 0) {
        // Un trabajador aún puede volver a la aplicación; el proceso termina igualmente.
        (void)aplicacion_.release();
        return;
    }
    aplicacion_.reset();
    if (app_ != nullptr)
        g_object_unref(app_);
}

void ArmazonGtk::registrar_instancia_unica(plataforma::SegundaInstancia al_segundo_arranque) {
    al_segundo_arranque_ = std::move(al_segundo_arranque);
}

void ArmazonGtk::registrar_inicio_con_sesion() {
    // Entrada de autoarranque XDG que lanza este ejecutable sin argumentos.
    const auto& id = identidad();
    inicio_ = std::make_unique<InicioConSesionXdg>(
        ruta_autoarranque(entorno_del_proceso, id.id_paquete), ejecutable_,
        std::string(id.nombre_producto), std::string(id.id_paquete));
}

void ArmazonGtk::registrar_comandos(plataforma::ManejadorComandos manejador) {
    comandos_ = std::move(manejador);
}

void ArmazonGtk::registrar_preparacion(plataforma::Preparacion preparar) {
    preparar_ = std::move(preparar);
}

Resultado<void> ArmazonGtk::construir() {
    const std::string id(identidad().id_paquete);
    if (!g_application_id_is_valid(id.c_str()))
        return fallo("identificador de aplicación no válido: " + id);
    // Los docks y listas de ventanas casan la ventana con su lanzador (<id>.desktop) por el
    // app_id de Wayland, que GTK toma del nombre del programa, y por WM_CLASS en X11.
    g_set_prgname(id.c_str());
    // Sin pantalla, gtk_init terminaría el proceso por su cuenta.
    if (!gtk_init_check(nullptr, nullptr))
        return fallo("no se pudo abrir la pantalla");
    registro::traza("gtk");
    // gtk_init pone la clase con mayúscula inicial; las dos mitades de WM_CLASS son el id.
    gdk_set_program_class(id.c_str());
    g_set_application_name(std::string(identidad().nombre_producto).c_str());
    app_ = crear_aplicacion(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE, fichas_);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error))
        return fallo_gerror(error, {}, "no se pudo registrar");
    registro::traza("registrada");
    // GDK ya tomó las suyas al abrir la pantalla; la copia remota las lleva en fichas_.
    olvidar_fichas_del_entorno();
    // Sin bus de sesión GApplication dejaría correr dos copias como primarias sin decir nada:
    // entonces un cerrojo de archivo hace de instancia única, y la segunda copia se niega.
    if (!g_application_get_is_remote(G_APPLICATION(app_)) &&
        g_application_get_dbus_connection(G_APPLICATION(app_)) == nullptr)
        return tomar_cerrojo_sin_bus();
    return {};
}

Resultado<void> ArmazonGtk::tomar_cerrojo_sin_bus() {
    auto carpeta = carpeta_cerrojo(entorno_del_proceso, identidad().id_paquete);
    if (!carpeta)
        return fallo("sin bus de sesión y sin carpeta para el cerrojo de instancia única: " +
                     carpeta.error());
    const std::string ruta = (*carpeta / (std::string(identidad().id_paquete) + "-" +
                                          std::to_string(getuid()) + ".lock"))
                                 .string();
    cerrojo_ = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (cerrojo_ < 0)
        return fallo("sin bus de sesión y sin cerrojo de instancia única: " +
                     std::string(g_strerror(errno)));
    if (::flock(cerrojo_, LOCK_EX | LOCK_NB) != 0)
        return fallo("ya hay otra copia de Tinda abierta y, sin bus de sesión, no se le puede "
                     "pasar este lanzamiento");
    return {};
}

int ArmazonGtk::ejecutar(plataforma::ManejadorEventosApp al_evento) {
    if (app_ == nullptr)
        return 1;
    al_evento_ = std::move(al_evento);
    const bool primaria = !g_application_get_is_remote(G_APPLICATION(app_));
    g_signal_connect(app_, "command-line", G_CALLBACK(al_recibir_ordenes), this);
    const guint senal_term = g_unix_signal_add(SIGTERM, &al_recibir_senal, this);
    const guint senal_int = g_unix_signal_add(SIGINT, &al_recibir_senal, this);

    std::vector<std::string> marcados = argv_;
    for (std::size_t i = 1; i < marcados.size(); ++i)
        marcados[i].insert(marcados[i].begin(), marca_argumento);
    std::vector<char*> punteros;
    punteros.reserve(marcados.size() + 1);
    for (auto& a : marcados)
        punteros.push_back(a.data());
    punteros.push_back(nullptr);
    const int estado =
        g_application_run(G_APPLICATION(app_), static_cast<int>(marcados.size()), punteros.data());

    g_source_remove(senal_term);
    g_source_remove(senal_int);
    g_signal_handlers_disconnect_by_data(app_, this);
    if (!primaria)
        return estado;
    if (aplicacion_ && preparada_ && al_evento_)
        sin_excepciones(registro::lib, "la salida",
                        [this] { al_evento_(*aplicacion_, plataforma::EventoApp::Salida); });
    if (aplicacion_)
        aplicacion_->cerrar_ventanas();
    registro::vaciar();
    return estado_salida_;
}

gint ArmazonGtk::al_recibir_ordenes(GApplication*, GApplicationCommandLine* linea, gpointer yo) {
    auto* a = static_cast<ArmazonGtk*>(yo);
    gint argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(linea, &argc);
    auto argumentos = desmarcar(argv, argc);
    if (!g_application_command_line_get_is_remote(linea))
        return a->primera_linea(std::move(argumentos));
    const gchar* carpeta = g_application_command_line_get_cwd(linea);
    // Lo que traiga al frente este lanzamiento lo hace con la ficha de quien lanzó.
    g_autoptr(GVariant) datos = g_application_command_line_get_platform_data(linea);
    FichaEnCurso ficha(ficha_de_plataforma(datos));
    a->segunda_linea(std::move(argumentos), carpeta != nullptr ? carpeta : "");
    return 0;
}

gint ArmazonGtk::primera_linea(std::vector<std::string> argumentos) {
    if (aplicacion_)
        return 0;
    registro::traza("primera_linea");
    // El bucle vive hasta salir(), haya ventanas o no.
    g_application_hold(G_APPLICATION(app_));
    Resultado<void> r;
    const bool sin_fallo = sin_excepciones(registro::lib, "la preparación", [&] {
        aplicacion_ = std::make_unique<AplicacionGtk>(app_, std::move(argumentos), al_evento_);
        aplicacion_->usar_arranque(ejecutable_, std::move(inicio_), std::move(comandos_));
        if (preparar_)
            r = preparar_(*aplicacion_);
    });
    if (!sin_fallo)
        r = fallo("excepción en la preparación");
    if (!r) {
        registro::error(registro::lib, "error al arrancar Tinda: " + r.error());
        terminar(1);
        return 1;
    }
    preparada_ = true;
    registro::traza("preparada");
    return 0;
}

void ArmazonGtk::segunda_linea(std::vector<std::string> argumentos, std::string carpeta) {
    if (!aplicacion_ || !preparada_ || aplicacion_->salida_pedida())
        return;
    sin_excepciones(registro::lib, "el segundo arranque", [&] {
        if (al_segundo_arranque_)
            al_segundo_arranque_(*aplicacion_, argumentos, carpeta);
        if (al_evento_)
            al_evento_(*aplicacion_, plataforma::EventoApp::Reapertura);
    });
}

gboolean ArmazonGtk::al_recibir_senal(gpointer yo) {
    auto* a = static_cast<ArmazonGtk*>(yo);
    // SIGTERM y SIGINT son una salida ordenada, como salir().
    if (a->aplicacion_ && a->preparada_)
        sin_excepciones(registro::lib, "la señal de salida", [a] { a->aplicacion_->salir(); });
    else
        a->terminar(a->estado_salida_);
    return G_SOURCE_CONTINUE;
}

void ArmazonGtk::terminar(int estado) {
    estado_salida_ = estado;
    g_application_quit(G_APPLICATION(app_));
}

} // namespace tinda::gtk
