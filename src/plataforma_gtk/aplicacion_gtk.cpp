#include "plataforma_gtk/aplicacion_gtk.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "linux/carpetas.hpp"
#include "linux/idiomas.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/idiomas_web.hpp"
#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/esquema_gtk.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"
#include "plataforma_gtk/sistema_gtk.hpp"

namespace tinda::gtk {

namespace {

std::vector<const gchar*> lista_c(const std::vector<std::string>& lista) {
    std::vector<const gchar*> c;
    c.reserve(lista.size() + 1);
    for (const auto& s : lista)
        c.push_back(s.c_str());
    c.push_back(nullptr);
    return c;
}

std::string unidos(const std::vector<std::string>& lista) {
    std::string r;
    for (const auto& s : lista)
        r += (r.empty() ? "" : ", ") + s;
    return r.empty() ? "ninguno" : r;
}

// navigator.languages y Accept-Language siguen al idioma de la interfaz y a los del usuario,
// nunca al locale del proceso ("C" rompe Intl en la página). La ortografía, en esos idiomas
// con los diccionarios que haya; uno que falte se salta. Cargar los diccionarios cuesta del
// orden de 0,1 s en el hilo principal, que el proceso web necesita mientras arranca y la página
// de arranque para saltar a la web: quedan pendientes en el contexto hasta que termina la
// primera carga de la web (cargar_ortografia_pendiente) o, sin red, hasta espera_ortografia.
constexpr const char* clave_ortografia = "tinda-ortografia-pendiente";
constexpr std::chrono::seconds espera_ortografia{5};

struct Ortografia {
    WebKitWebContext* contexto;
    Idioma interfaz;
    std::vector<std::string> preferidos;
    std::vector<std::string> web;
};

void poner_idiomas(WebKitWebContext* contexto) {
    const auto preferidos = tinda::idiomas_preferidos(entorno_del_proceso);
    const Idioma interfaz = idioma_de_preferidos(preferidos);
    const auto web = idiomas_para_la_web(interfaz, preferidos);
    webkit_web_context_set_preferred_languages(contexto, lista_c(web).data());
    // Mientras espera, sin referencia al contexto (sería un ciclo): se va con él.
    g_object_set_data_full(G_OBJECT(contexto), clave_ortografia,
                           new Ortografia{contexto, interfaz, preferidos, web},
                           [](gpointer dato) { delete static_cast<Ortografia*>(dato); });
}

gboolean cargar_ortografia(gpointer dato) {
    const auto* o = static_cast<const Ortografia*>(dato);
    registro::traza("ortografia");
    const auto diccionarios = diccionarios_ortografia(o->interfaz, o->preferidos,
                                                      diccionarios_instalados(entorno_del_proceso));
    // Sin lista, WebKit tomaría el diccionario del locale: sin ninguno de los nuestros, nada.
    std::vector<std::string> cargados;
    if (!diccionarios.empty()) {
        webkit_web_context_set_spell_checking_languages(o->contexto, lista_c(diccionarios).data());
        // Lo que enchant cargó de verdad, que es lo que subraya.
        if (const gchar* const* l = webkit_web_context_get_spell_checking_languages(o->contexto))
            for (; *l != nullptr; ++l)
                cargados.emplace_back(*l);
    }
    webkit_web_context_set_spell_checking_enabled(o->contexto, cargados.empty() ? FALSE : TRUE);
    registro::info(registro::lib,
                   "idiomas de la web: " + unidos(o->web) + "; ortografía: " + unidos(cargados));
    registro::traza("ortografia_fin");
    return G_SOURCE_REMOVE;
}

// Datos del sitio (cookies, almacenamiento local) en las carpetas XDG de la aplicación, con
// cookies persistentes: sin esto WebKitGTK las guarda solo en memoria y la sesión de la web
// se perdería en cada arranque. Solo en carpetas que ya son del usuario y de nadie más: si no
// se pudieron cerrar, la sesión vive en memoria.
WebKitWebContext* crear_contexto() {
    const auto carpetas = asegurar_carpetas_privadas(entorno_del_proceso, identidad().id_paquete);
    for (const auto* c : {&carpetas.configuracion, &carpetas.datos, &carpetas.cache})
        if (!*c)
            registro::aviso(registro::lib,
                            "carpeta de la aplicación sin cerrar a otros: " + c->error());
    std::optional<std::filesystem::path> datos;
    std::optional<std::filesystem::path> cache;
    if (carpetas.datos && carpetas.cache) {
        datos = *carpetas.datos / "webkit";
        cache = *carpetas.cache / "webkit";
    } else {
        registro::aviso(registro::lib, "la sesión web no se guarda en disco en este arranque");
    }
    g_autoptr(WebKitWebsiteDataManager) gestor =
        datos && cache
            ? webkit_website_data_manager_new("base-data-directory", datos->c_str(),
                                              "base-cache-directory", cache->c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(gestor);
    if (datos)
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(gestor),
            (*datos / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    poner_idiomas(contexto);
    return contexto;
}

void poner_icono() {
    auto icono = recurso_local("/icono.png");
    if (!icono)
        return;
    g_autoptr(GdkPixbufLoader) cargador = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(cargador, reinterpret_cast<const guchar*>(icono->datos.data()),
                                icono->datos.size(), &error) &&
        gdk_pixbuf_loader_close(cargador, &error)) {
        if (GdkPixbuf* imagen = gdk_pixbuf_loader_get_pixbuf(cargador))
            gtk_window_set_default_icon(imagen);
    } else {
        gdk_pixbuf_loader_close(cargador, nullptr);
    }
    if (error != nullptr)
        registro::aviso(registro::lib, texto_gerror(error, "no se pudo leer el icono"));
}

// El icono de la bandeja como archivo: appindicator quiere un nombre o una ruta. En la carpeta
// de tiempo de ejecución del usuario (o en la caché si no hay).
std::optional<std::filesystem::path> archivo_icono_bandeja(const std::string& png) {
    std::optional<std::filesystem::path> base;
    auto runtime = entorno_del_proceso("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && runtime->front() == '/')
        base = std::filesystem::path(*runtime);
    else
        base = carpeta_xdg(entorno_del_proceso, "XDG_CACHE_HOME", ".cache");
    if (!base)
        return std::nullopt;
    auto ruta = *base / identidad().id_paquete / "bandeja.png";
    // Lo que haya con otro contenido, o que no sea un archivo normal, se sustituye.
    auto previo = leer_archivo(ruta, png.size());
    if (!previo || *previo != png) {
        if (auto r = escribir_archivo_atomico(ruta, png); !r) {
            registro::aviso(registro::bandeja,
                            "no se pudo guardar el icono de la bandeja: " + r.error());
            return std::nullopt;
        }
    }
    return ruta;
}

// Sin facilidad registrada, las tres operaciones lo dicen.
class InicioSinRegistrar : public plataforma::InicioConSesion {
public:
    Resultado<bool> activado() override { return fallo(texto); }
    Resultado<void> activar() override { return fallo(texto); }
    Resultado<void> desactivar() override { return fallo(texto); }

private:
    static constexpr const char* texto = "inicio con la sesión no registrado";
};

bool es_enlace(const std::string& argumento) {
    const std::string prefijo = std::string(identidad().esquema_enlaces) + ":";
    return argumento.size() >= prefijo.size() &&
           g_ascii_strncasecmp(argumento.c_str(), prefijo.c_str(), prefijo.size()) == 0;
}

// Ningún descriptor pasa al programa nuevo: ni el bus de sesión, ni el cerrojo de instancia
// única, ni los de WebKit.
void cerrar_descriptores_al_exec() {
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr)
        return;
    const int propio = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        char* fin = nullptr;
        const long fd = std::strtol(e->d_name, &fin, 10);
        if (fin == e->d_name || *fin != '\0' || fd < 3 || fd == propio)
            continue;
        const int banderas = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (banderas >= 0)
            ::fcntl(static_cast<int>(fd), F_SETFD, banderas | FD_CLOEXEC);
    }
    ::closedir(d);
}

} // namespace

void cargar_ortografia_pendiente(WebKitWebContext* contexto) {
    auto* pendiente =
        static_cast<Ortografia*>(g_object_steal_data(G_OBJECT(contexto), clave_ortografia));
    if (pendiente == nullptr)
        return;
    g_object_ref(pendiente->contexto);
    // Cuando el bucle quede libre: ahora se está dentro de una señal de la vista.
    g_idle_add_full(G_PRIORITY_LOW, &cargar_ortografia, pendiente, [](gpointer dato) {
        auto* o = static_cast<Ortografia*>(dato);
        g_object_unref(o->contexto);
        delete o;
    });
}

AplicacionGtk::AplicacionGtk(GtkApplication* app, std::vector<std::string> argumentos,
                             plataforma::ManejadorEventosApp al_evento)
    : app_(app), aceleracion_(decidir_aceleracion(entorno_del_proceso, graficos_del_sistema())),
      avisos_(g_application_get_dbus_connection(G_APPLICATION(app)), ejecutor_),
      argumentos_(std::move(argumentos)), al_evento_(std::move(al_evento)) {
    registro::info(registro::lib,
                   std::string("composición acelerada: ") +
                       (aceleracion_.acelerar  ? "sí"
                        : aceleracion_.forzada ? "no"
                                               : "no (salvo con la ventana translúcida)") +
                       " (" + aceleracion_.motivo + ")");
    contexto_ = crear_contexto();
    registro::traza("contexto");
    // Sin red la web no termina ninguna carga; la ortografía no espera más que esto.
    espera_ortografia_ = g_timeout_add_seconds(
        static_cast<guint>(espera_ortografia.count()),
        [](gpointer yo) -> gboolean {
            auto* a = static_cast<AplicacionGtk*>(yo);
            a->espera_ortografia_ = 0;
            cargar_ortografia_pendiente(a->contexto_);
            return G_SOURCE_REMOVE;
        },
        this);
    enlace_esquema_ = registrar_esquema(contexto_, *this);
    vigilar_descargas();
    alto_contraste_ = ajustes_alto_contraste();
    if (GdkScreen* pantalla = gdk_screen_get_default())
        instalar_estilo_ventanas(pantalla);
    poner_icono();
    registro::traza("aplicacion");
}

AplicacionGtk::~AplicacionGtk() {
    if (espera_ortografia_ != 0)
        g_source_remove(espera_ortografia_);
    cerrar_ventanas();
    menu_.reset();
    enlace_esquema_->app = nullptr;
    g_object_unref(contexto_);
    if (alto_contraste_ != nullptr)
        g_object_unref(alto_contraste_);
}

void AplicacionGtk::cerrar_ventanas() {
    // Se sacan del mapa antes de destruirlas: nada debe encontrarlas a medio morir.
    auto ventanas = std::move(ventanas_);
    ventanas_.clear();
    ventanas.clear();
}

plataforma::Ventana* AplicacionGtk::ventana(std::string_view etiqueta) {
    TINDA_SOLO_PRINCIPAL(ejecutor_);
    auto it = ventanas_.find(etiqueta);
    return it == ventanas_.end() ? nullptr : it->second.get();
}

Resultado<plataforma::Ventana*> AplicacionGtk::crear_ventana(const plataforma::ConfigVentana& c) {
    TINDA_SOLO_PRINCIPAL(ejecutor_);
    if (c.etiqueta.empty())
        return fallo("etiqueta vacía");
    if (ventanas_.count(c.etiqueta) != 0)
        return fallo("ya existe una ventana con la etiqueta " + c.etiqueta);
    auto v = std::make_unique<VentanaGtk>(*this, c, contexto_);
    auto* puntero = v.get();
    ventanas_.emplace(c.etiqueta, std::move(v));
    if (c.salir_al_cerrar)
        salen_al_cerrar_.insert(c.etiqueta);
    if (menu_)
        puntero->poner_menu(menu_->modelo());
    // Las ventanas nacen visibles, como en el resto de backends.
    puntero->mostrar_pronto();
    return static_cast<plataforma::Ventana*>(puntero);
}

bool AplicacionGtk::alguna_ventana_visible() {
    for (auto& [etiqueta, v] : ventanas_)
        if (v->visible().value_or(false) && !v->minimizada())
            return true;
    return false;
}

std::vector<plataforma::Monitor> AplicacionGtk::monitores() {
    std::vector<plataforma::Monitor> lista;
    GdkDisplay* pantalla = gdk_display_get_default();
    if (pantalla == nullptr)
        return lista;
    const int n = gdk_display_get_n_monitors(pantalla);
    for (int i = 0; i < n; ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(pantalla, i))
            lista.push_back(monitor_fisico(m));
    return lista;
}

std::optional<plataforma::Monitor> AplicacionGtk::monitor_principal() {
    GdkDisplay* pantalla = gdk_display_get_default();
    if (pantalla == nullptr)
        return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(pantalla);
    // Hay sesiones sin monitor primario declarado: vale el primero.
    if (m == nullptr && gdk_display_get_n_monitors(pantalla) > 0)
        m = gdk_display_get_monitor(pantalla, 0);
    if (m == nullptr)
        return std::nullopt;
    return monitor_fisico(m);
}

Resultado<void> AplicacionGtk::emitir_texto(std::string_view evento, std::string carga_json,
                                            std::optional<std::string_view> etiqueta) {
    return emitir_texto_y_esperar(evento, std::move(carga_json), etiqueta, {});
}

Resultado<void> AplicacionGtk::emitir_texto_y_esperar(std::string_view evento,
                                                      std::string carga_json,
                                                      std::optional<std::string_view> etiqueta,
                                                      std::function<void()> al_entregar) {
    std::string nombre = plataforma::argumento_entregable(std::string(evento));
    std::string carga = plataforma::argumento_entregable(std::move(carga_json));
    std::optional<std::string> destino;
    if (etiqueta)
        destino = std::string(*etiqueta);
    // Desde otro hilo: se entrega en el principal, que es el único que toca las vistas.
    if (!g_main_context_is_owner(g_main_context_default())) {
        ejecutor().en_principal([this, nombre = std::move(nombre), carga = std::move(carga),
                                 destino, al_entregar = std::move(al_entregar)]() mutable {
            auto r = entregar(nombre, std::move(carga), destino, al_entregar);
            if (!r) {
                registro::aviso(registro::lib, "no se pudo emitir " + nombre + ": " + r.error());
                if (al_entregar)
                    al_entregar();
            }
        });
        return {};
    }
    return entregar(nombre, std::move(carga), destino, std::move(al_entregar));
}

namespace {

// Cuenta las vistas que aún no ejecutaron un evento; la última avisa.
struct EntregaPendiente {
    int quedan = 1; // el propio reparto, hasta que acaba
    std::function<void()> al_entregar;
    void una_menos() {
        if (--quedan == 0 && al_entregar)
            al_entregar();
    }
};

// Los argumentos de la función de entrega, unos para todas las vistas. La carga no se copia:
// el GVariant se queda con el texto, que ya es UTF-8 válido sin NUL (argumento_entregable).
GVariant* argumentos_evento(const std::string& evento, std::string carga) {
    auto* texto = new std::string(std::move(carga));
    GVariant* valor = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, texto->c_str(), texto->size() + 1, TRUE,
        [](gpointer p) { delete static_cast<std::string*>(p); }, texto);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", plataforma::argumento_evento.data(),
                          g_variant_new_string(evento.c_str()));
    g_variant_builder_add(&b, "{sv}", plataforma::argumento_carga.data(), valor);
    return g_variant_ref_sink(g_variant_builder_end(&b));
}

} // namespace

Resultado<void> AplicacionGtk::entregar(const std::string& evento, std::string carga,
                                        const std::optional<std::string>& etiqueta,
                                        std::function<void()> al_entregar) {
    auto pendiente = std::make_shared<EntregaPendiente>();
    pendiente->al_entregar = std::move(al_entregar);
    g_autoptr(GVariant) argumentos = argumentos_evento(evento, std::move(carga));
    auto a_una = [&](VentanaGtk& v) {
        ++pendiente->quedan;
        auto r = v.llamar_y_avisar(plataforma::cuerpo_entrega_evento, argumentos,
                                   [pendiente] { pendiente->una_menos(); });
        if (!r)
            --pendiente->quedan;
        return r;
    };
    if (etiqueta) {
        auto it = ventanas_.find(*etiqueta);
        if (it == ventanas_.end())
            return fallo("sin_ventana");
        if (auto r = a_una(*it->second); !r)
            return r;
    } else {
        for (auto& [nombre, v] : ventanas_)
            if (auto r = a_una(*v); !r)
                registro::aviso(registro::lib, std::string("no se pudo emitir ")
                                                   .append(evento)
                                                   .append(" a ")
                                                   .append(nombre)
                                                   .append(": ")
                                                   .append(r.error()));
    }
    pendiente->una_menos();
    return {};
}

// Los lanzadores (docks) que siguen esta señal muestran un número: "99+" va como 100, que es
// lo más parecido que admiten; los que abrevian los números grandes lo enseñan como tal.
Resultado<void> AplicacionGtk::poner_insignia(const std::optional<std::string>& texto) {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    if (bus == nullptr)
        return fallo("sin bus de sesión");
    std::int64_t cuenta = 0;
    if (texto)
        cuenta = *texto == "99+" ? 100 : std::stoll(*texto);
    GVariantBuilder propiedades;
    g_variant_builder_init(&propiedades, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&propiedades, "{sv}", "count", g_variant_new_int64(cuenta));
    g_variant_builder_add(&propiedades, "{sv}", "count-visible",
                          g_variant_new_boolean(texto ? TRUE : FALSE));
    const std::string lanzador =
        "application://" + std::string(identidad().id_paquete) + ".desktop";
    GError* error = nullptr;
    const gboolean ok = g_dbus_connection_emit_signal(
        bus, nullptr, "/com/canonical/unity/launcherentry/tinda",
        "com.canonical.Unity.LauncherEntry", "Update",
        g_variant_new("(sa{sv})", lanzador.c_str(), &propiedades), &error);
    if (!ok)
        return fallo_gerror(error, {}, "no se pudo emitir la señal");
    g_dbus_connection_flush(bus, nullptr, nullptr, nullptr);
    return {};
}

std::optional<std::filesystem::path> AplicacionGtk::carpeta_configuracion() {
    return tinda::carpeta_configuracion(entorno_del_proceso, identidad().id_paquete);
}

std::optional<std::filesystem::path> AplicacionGtk::carpeta_registros() {
    return tinda::carpeta_registros(entorno_del_proceso, identidad().id_paquete);
}

std::vector<std::string> AplicacionGtk::idiomas_preferidos() {
    return tinda::idiomas_preferidos(entorno_del_proceso);
}

bool AplicacionGtk::transparencia_reducida() {
    return alto_contraste_ != nullptr &&
           g_settings_get_boolean(alto_contraste_, "high-contrast") != FALSE;
}

Resultado<std::vector<std::string>> AplicacionGtk::enlaces_de_arranque() {
    if (argumentos_.size() <= 1)
        return std::vector<std::string>{};
    return std::vector<std::string>(argumentos_.begin() + 1, argumentos_.end());
}

Resultado<void> AplicacionGtk::abrir_fuera(const std::string& url) {
    return lanzar_por_defecto(url);
}

std::optional<std::string> AplicacionGtk::rechazo_de_acelerador(const std::string& acelerador) {
    auto r = aceleradores_gtk(acelerador);
    if (r)
        return std::nullopt;
    return r.error();
}

Resultado<void> AplicacionGtk::instalar_menu(const plataforma::BarraMenu& barra,
                                             std::function<void(const std::string&)> al_elegir) {
    if (menu_)
        return fallo("el menú ya está instalado");
    auto nuevo = std::make_unique<MenuGtk>(*this);
    if (auto r = nuevo->instalar(barra, std::move(al_elegir)); !r)
        return r;
    menu_ = std::move(nuevo);
    for (auto& [etiqueta, v] : ventanas_)
        v->poner_menu(menu_->modelo());
    return {};
}

VentanaGtk* AplicacionGtk::ventana_activa() const {
    GtkWindow* activa = gtk_application_get_active_window(app_);
    for (const auto& [etiqueta, v] : ventanas_)
        if (v->gtk_ventana() == activa)
            return v.get();
    return nullptr;
}

std::vector<VentanaGtk*> AplicacionGtk::ventanas_gtk() const {
    std::vector<VentanaGtk*> r;
    for (const auto& [etiqueta, v] : ventanas_)
        r.push_back(v.get());
    return r;
}

void AplicacionGtk::salir() {
    if (salida_pedida_)
        return;
    salida_pedida_ = true;
    if (al_evento_)
        al_evento_(*this, plataforma::EventoApp::SalidaPedida);
    g_application_quit(G_APPLICATION(app_));
}

void AplicacionGtk::usar_arranque(std::filesystem::path ejecutable,
                                  std::unique_ptr<plataforma::InicioConSesion> inicio,
                                  plataforma::ManejadorComandos comandos) {
    ejecutable_ = std::move(ejecutable);
    inicio_ = std::move(inicio);
    comandos_ = std::move(comandos);
}

plataforma::InicioConSesion& AplicacionGtk::inicio_con_sesion() {
    if (!inicio_)
        inicio_ = std::make_unique<InicioSinRegistrar>();
    return *inicio_;
}

Resultado<plataforma::ElementosBandeja>
AplicacionGtk::crear_bandeja(const plataforma::ConfigBandeja& config) {
    if (bandeja_)
        return fallo("la bandeja ya existe");
    std::optional<std::filesystem::path> icono;
    if (config.icono_png)
        icono = archivo_icono_bandeja(*config.icono_png);
    auto b = BandejaGtk::crear(config, icono);
    if (!b)
        return fallo(b.error());
    bandeja_ = std::move(*b);
    return bandeja_->elementos();
}

void AplicacionGtk::reiniciar() {
    // Sin eventos de salida: ni se guarda el tamaño ni se borran los parciales.
    if (ejecutable_.empty()) {
        registro::error(registro::lib, "no se pudo reiniciar: no se conoce la ruta del programa");
        salir();
        return;
    }
    std::vector<std::string> argumentos{ejecutable_.string()};
    for (std::size_t i = 1; i < argumentos_.size(); ++i)
        if (!es_enlace(argumentos_[i]))
            argumentos.push_back(argumentos_[i]);
    registro::info(registro::lib, "reiniciando con " + ejecutable_.string());
    // El nombre en el bus se suelta antes, con respuesta: así el proceso nuevo lo encuentra
    // libre y es la instancia primaria, sin depender de cuándo note el bus el cierre.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
        g_autoptr(GVariant) r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName",
            g_variant_new("(s)", g_application_get_application_id(G_APPLICATION(app_))),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        (void)r; // lo que cuenta es haber esperado la respuesta, no lo que dice
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    registro::vaciar();
    cerrar_descriptores_al_exec();
    std::vector<char*> punteros;
    punteros.reserve(argumentos.size() + 1);
    for (auto& a : argumentos)
        punteros.push_back(a.data());
    punteros.push_back(nullptr);
    ::execv(ejecutable_.c_str(), punteros.data());
    const int e = errno;
    registro::error(registro::lib, std::string("no se pudo reiniciar: ") + std::strerror(e));
    salir();
}

void AplicacionGtk::ventana_destruida(const std::string& etiqueta) {
    auto it = ventanas_.find(etiqueta);
    if (it == ventanas_.end())
        return;
    // Se libera en la siguiente vuelta del bucle: ahora mismo estamos dentro de su señal.
    auto* resto = new std::unique_ptr<VentanaGtk>(std::move(it->second));
    ventanas_.erase(it);
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, resto,
        [](gpointer dato) { delete static_cast<std::unique_ptr<VentanaGtk>*>(dato); });
    if (salen_al_cerrar_.count(etiqueta) != 0)
        salir();
}

std::string AplicacionGtk::etiqueta_de(WebKitWebView* vista) const {
    if (vista == nullptr)
        return {};
    for (const auto& [etiqueta, v] : ventanas_)
        if (v->vista() == vista)
            return etiqueta;
    return {};
}

} // namespace tinda::gtk
