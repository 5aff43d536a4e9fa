/*
 * Implements the in-memory platform on which tests run the core. A typical call checks the thread
 * rule, writes a line to the shared Entorno diary, looks for an injected failure and only then
 * changes the fake's public fields, so a failed call leaves a diary line but no new state. Tests
 * read those fields, and play the user through methods such as pedir_cierre or elegir_menu, which
 * write nothing to the diary. Queued tasks and timers wait until ejecutar_pendientes or avanzar
 * runs them on the calling thread.
 */
#include "plataforma_falsa/falsa.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace tinda::falsa {

using plataforma::Monitor;
using plataforma::Punto;
using plataforma::Tamano;

namespace {

// Default stream formatting keeps diary lines short: 800.0 gives "800" and 1.25 gives "1.25". It
// keeps six significant digits, so 1234567 gives "1.23457e+06" and finer differences can't be seen
// in the diary.
std::string numero(double d) {
    std::ostringstream o;
    o << d;
    return o.str();
}

} // namespace

Resultado<void> Entorno::comprobar(const std::string& op, const std::string& etiqueta) {
    // The labelled key is tried first, so with both "mover" and "mover principal" in fallos the
    // second one decides for that window. Other windows fall through to the plain key.
    if (!etiqueta.empty()) {
        auto it = fallos.find(op + " " + etiqueta);
        if (it != fallos.end())
            return fallo(it->second);
    }
    auto it = fallos.find(op);
    if (it != fallos.end())
        return fallo(it->second);
    // Failures are not used up: an entry keeps failing the operation until the test removes it
    // from fallos.
    return {};
}

std::vector<std::string> Entorno::filtrar(const std::vector<std::string>& prefijos) const {
    std::vector<std::string> r;
    for (const auto& e : diario)
        for (const auto& p : prefijos)
            if (e.rfind(p, 0) == 0) {
                r.push_back(e);
                // Stops at the first matching prefix so that an entry is copied once: with the
                // prefixes "poner" and "poner_zoom", a poner_zoom line still appears a single
                // time. An empty prefix matches every entry, and an empty list of prefixes matches
                // none.
                break;
            }
    return r;
}

EjecutorManual::~EjecutorManual() {
    if (violaciones_.empty())
        return;
    for (const auto& v : violaciones_)
        std::fprintf(stderr, "%s\n", v.c_str());
    // The messages go out before this, because abort runs no further destructors.
    std::abort();
}

void EjecutorManual::hilo_equivocado(plataforma::ReglaHilo regla, std::string_view que) {
    std::lock_guard<std::mutex> g(mutex_violaciones_);
    violaciones_.push_back(plataforma::texto_hilo_equivocado(regla, que));
}

std::vector<std::string> EjecutorManual::tomar_violaciones() {
    std::lock_guard<std::mutex> g(mutex_violaciones_);
    // Leaves the list empty, so violations already collected no longer make the destructor abort,
    // and the next call returns only newer ones.
    return std::exchange(violaciones_, {});
}

// Main-thread tasks go first, and a worker task starts only when their queue is empty. If W1 and
// W2 are queued for workers and W1 posts P1 to the main thread, the order is W1, P1, W2. A task
// that keeps queueing another one would keep this loop running.
void EjecutorManual::ejecutar_pendientes() {
    while (!principal_.empty() || !trabajo_.empty()) {
        const bool trabajo = principal_.empty();
        auto& cola = trabajo ? trabajo_ : principal_;
        // The task leaves its queue before it runs, so pendientes() doesn't count it and a nested
        // ejecutar_pendientes can't start it a second time.
        auto fn = std::move(cola.front());
        cola.pop_front();
        // The thread is the same for both kinds of task; this flag is what makes en_hilo_principal
        // answer false during worker tasks. It is lowered after each one so that the test's own
        // code counts as main again.
        en_trabajo_ = trabajo;
        fn();
        en_trabajo_ = false;
    }
}

plataforma::Reloj::Instante RelojFalso::ahora() {
    std::lock_guard<std::mutex> l(mutex_);
    return ahora_;
}

// The deadline counts from the fake time, not the real one. Even a zero delay doesn't run fn here:
// it waits for the next avanzar, for which an advance of zero is enough. Equal deadlines keep the
// order in which they were requested, as multimap inserts after equal keys.
void RelojFalso::tras(std::chrono::milliseconds plazo, std::function<void()> fn) {
    std::lock_guard<std::mutex> l(mutex_);
    plazos_.emplace(ahora_ + plazo, std::move(fn));
}

std::size_t RelojFalso::pendientes() {
    std::lock_guard<std::mutex> l(mutex_);
    return plazos_.size();
}

// Deadlines requested by a callback also fire if they fall within the advance. From time 0, with a
// deadline at 100 ms whose callback asks for 50 ms more, avanzar(200) runs them at 100 and 150 and
// leaves the clock at 200.
void RelojFalso::avanzar(std::chrono::milliseconds tiempo) {
    std::unique_lock<std::mutex> l(mutex_);
    const auto fin = ahora_ + tiempo;
    while (!plazos_.empty() && plazos_.begin()->first <= fin) {
        auto it = plazos_.begin();
        // The clock stops at each deadline before its callback runs, so ahora() gives the due time
        // there and a new delay counts from it, not from the end of the advance.
        ahora_ = it->first;
        auto fn = std::move(it->second);
        // Erased while the lock is still held, so a nested avanzar or pendientes no longer finds
        // this deadline.
        plazos_.erase(it);
        // Sin el cerrojo: fn puede pedir otro plazo.
        l.unlock();
        fn();
        l.lock();
    }
    // Covers the stretch after the last deadline, or the whole advance if none was due.
    ahora_ = fin;
}

// The initial size, title and address are read from config, since c has already been moved from.
// This relies on config being declared before those fields in the class, because members are
// initialised in declaration order.
VentanaFalsa::VentanaFalsa(Entorno& entorno, plataforma::Ejecutor& ejecutor,
                           plataforma::ConfigVentana c)
    : config(std::move(c)), tamano_logico(config.tamano), titulo(config.titulo), url(config.url),
      entorno_(entorno), ejecutor_(ejecutor) {}

// The common first step of the window's operations: the caller changes its field only if this
// succeeds.
Resultado<void> VentanaFalsa::op(const std::string& nombre, const std::string& detalle) {
    // Con el nombre de la operación, no el de esta ayuda.
    plataforma::comprobar_principal(ejecutor_, nombre);
    // Written before the failure check, so attempts that fail are in the diary too. Resizing the
    // window labelled principal gives "poner_tamano principal 800x600"; without detail there is no
    // trailing space.
    entorno_.anotar(nombre + " " + config.etiqueta + (detalle.empty() ? "" : " " + detalle));
    return entorno_.comprobar(nombre, config.etiqueta);
}

Resultado<Tamano> VentanaFalsa::tamano_interior() {
    // The error is wrapped again because a Resultado<void> can't be returned as a
    // Resultado<Tamano>; the other queries do the same.
    if (auto r = op("tamano_interior"); !r)
        return fallo(r.error());
    // Physical pixels, while tamano_logico is logical: 800x600 at a scale of 2 gives 1600x1200.
    return Tamano{tamano_logico.ancho * factor_escala, tamano_logico.alto * factor_escala};
}

Resultado<double> VentanaFalsa::escala() {
    if (auto r = op("escala"); !r)
        return fallo(r.error());
    return factor_escala;
}

// Takes a logical size and stores it as given, with no limit from the monitor. The position stays
// where it was.
Resultado<void> VentanaFalsa::poner_tamano(Tamano t) {
    auto r = op("poner_tamano", numero(t.ancho) + "x" + numero(t.alto));
    if (r)
        tamano_logico = t;
    return r;
}

Resultado<Punto> VentanaFalsa::posicion_exterior() {
    if (auto r = op("posicion_exterior"); !r)
        return fallo(r.error());
    return posicion;
}

Resultado<void> VentanaFalsa::mover(Punto p) {
    auto r = op("mover", numero(p.x) + "," + numero(p.y));
    if (r)
        posicion = p;
    return r;
}

// It returns an optional instead of a Resultado, so it doesn't consult fallos; a test simulates
// the absence of a monitor by emptying the monitor field.
std::optional<Monitor> VentanaFalsa::monitor_actual() {
    TINDA_SOLO_PRINCIPAL(ejecutor_);
    entorno_.anotar("monitor_actual " + config.etiqueta);
    return monitor;
}

Resultado<void> VentanaFalsa::centrar() {
    auto r = op("centrar");
    // Without a monitor the call still succeeds and the position stays as it was.
    if (r && monitor) {
        // Monitor and position are physical, so the logical size is scaled first. On a 1440x900
        // monitor at the origin, an 800x600 window at scale 1 lands on (320, 150). The monitor's
        // own position is added so that the result is right on a second screen too.
        posicion = {
            monitor->posicion.x + (monitor->tamano.ancho - tamano_logico.ancho * factor_escala) / 2,
            monitor->posicion.y + (monitor->tamano.alto - tamano_logico.alto * factor_escala) / 2};
    }
    return r;
}

Resultado<bool> VentanaFalsa::maximizada() {
    if (auto r = op("maximizada"); !r)
        return fallo(r.error());
    return es_maximizada;
}

Resultado<bool> VentanaFalsa::pantalla_completa() {
    if (auto r = op("pantalla_completa"); !r)
        return fallo(r.error());
    return es_pantalla_completa;
}

// Sets only the flag: tamano_logico and posicion keep their values, so tests can still read the
// size from before maximising.
Resultado<void> VentanaFalsa::maximizar() {
    auto r = op("maximizar");
    if (r)
        es_maximizada = true;
    return r;
}

Resultado<void> VentanaFalsa::poner_pantalla_completa() {
    auto r = op("poner_pantalla_completa");
    if (r)
        es_pantalla_completa = true;
    return r;
}

Resultado<bool> VentanaFalsa::visible() {
    if (auto r = op("visible"); !r)
        return fallo(r.error());
    return es_visible;
}

Resultado<bool> VentanaFalsa::tiene_foco() {
    if (auto r = op("tiene_foco"); !r)
        return fallo(r.error());
    return enfocada;
}

// Leaves es_visible alone. The two flags are independent, and alguna_ventana_visible looks at
// both.
Resultado<void> VentanaFalsa::minimizar() {
    auto r = op("minimizar");
    if (r)
        minimizada = true;
    return r;
}

Resultado<void> VentanaFalsa::desminimizar() {
    auto r = op("desminimizar");
    if (r)
        minimizada = false;
    return r;
}

Resultado<void> VentanaFalsa::alternar_maximizado() {
    auto r = op("alternar_maximizado");
    if (r)
        es_maximizada = !es_maximizada;
    return r;
}

// Only the diary shows the drag; posicion doesn't change, so a test that needs the window moved
// must do it itself.
Resultado<void> VentanaFalsa::empezar_arrastre() {
    return op("empezar_arrastre");
}

Resultado<void> VentanaFalsa::mostrar() {
    auto r = op("mostrar");
    if (r)
        es_visible = true;
    return r;
}

Resultado<void> VentanaFalsa::ocultar() {
    auto r = op("ocultar");
    if (r)
        es_visible = false;
    return r;
}

// Sets the flag without sending an Enfoque event to the handler; cambiar_enfoque is the one that
// sends it.
Resultado<void> VentanaFalsa::enfocar() {
    auto r = op("enfocar");
    if (r)
        enfocada = true;
    return r;
}

Resultado<void> VentanaFalsa::poner_senal_captura(const std::string& s) {
    auto r = op("poner_senal_captura", s);
    if (r)
        senal_captura = s;
    return r;
}

Resultado<void> VentanaFalsa::poner_titulo(const std::string& t) {
    auto r = op("poner_titulo", t);
    if (r)
        titulo = t;
    return r;
}

Resultado<void> VentanaFalsa::poner_tema(bool o) {
    auto r = op("poner_tema", o ? "oscuro" : "claro");
    if (r)
        oscuro = o;
    return r;
}

// Materials are joined with commas in the order given, and an empty list is logged as "ninguno",
// so removing the effects can be told from setting them. The new list replaces the previous one.
Resultado<void> VentanaFalsa::poner_efectos(const std::vector<std::string>& materiales) {
    std::string lista;
    for (const auto& m : materiales)
        lista += (lista.empty() ? "" : ",") + m;
    auto r = op("poner_efectos", lista.empty() ? "ninguno" : lista);
    if (r)
        efectos = materiales;
    return r;
}

// Only whether the glass is on is kept as a field; radius, variant and colour can be checked only
// in the diary. A request with radius 12, variant 1 and no colour logs "vidrio_liquido principal
// activo radio=12 variante=1".
Resultado<void> VentanaFalsa::vidrio_liquido(const plataforma::PeticionVidrioLiquido& p) {
    auto r =
        op("vidrio_liquido",
           std::string(p.activo ? "activo" : "inactivo") + " radio=" + numero(p.radio_esquinas) +
               " variante=" + std::to_string(p.variante) + (p.color ? " color=" + *p.color : ""));
    if (r)
        con_vidrio_liquido = p.activo;
    return r;
}

// Sets the address directly, without asking config.manejadores.politica; navegar is the path that
// asks it.
Resultado<void> VentanaFalsa::cargar(const std::string& u) {
    auto r = op("cargar", u);
    if (r)
        url = u;
    return r;
}

Resultado<void> VentanaFalsa::recargar() {
    auto r = op("recargar");
    if (r)
        ++recargas;
    return r;
}

Resultado<std::string> VentanaFalsa::url_actual() {
    if (auto r = op("url_actual"); !r)
        return fallo(r.error());
    return url;
}

Resultado<void> VentanaFalsa::poner_zoom(double f) {
    auto r = op("poner_zoom", numero(f));
    if (r)
        zoom = f;
    return r;
}

// Nothing executes the script: its text is kept in call order for the test to examine.
Resultado<void> VentanaFalsa::ejecutar_guion(const std::string& g) {
    auto r = op("ejecutar_guion", g);
    if (r)
        guiones.push_back(g);
    return r;
}

// There is a single handler, so a later call replaces the earlier one.
void VentanaFalsa::al_evento(std::function<void(plataforma::EventoVentana&)> m) {
    TINDA_SOLO_PRINCIPAL(ejecutor_);
    entorno_.anotar("al_evento " + config.etiqueta);
    manejador = std::move(m);
}

// The handler receives the event by reference and can set impedir_cierre, which is read after it
// returns. The window isn't removed here even if the close goes ahead; AplicacionFalsa::destruir
// does that.
bool VentanaFalsa::pedir_cierre() {
    plataforma::EventoVentana e;
    e.tipo = plataforma::TipoEventoVentana::CierrePedido;
    if (manejador)
        manejador(e);
    return !e.impedir_cierre;
}

void VentanaFalsa::cambiar_enfoque(bool f) {
    // Changed before the handler is called, so that a handler that asks tiene_foco already gets
    // the new value.
    enfocada = f;
    plataforma::EventoVentana e;
    e.tipo = plataforma::TipoEventoVentana::Enfoque;
    e.enfocada = f;
    if (manejador)
        manejador(e);
}

bool VentanaFalsa::navegar(const std::string& u, plataforma::HechosNavegacion hechos) {
    // With no policy set, navigation is allowed. A refusal leaves url untouched.
    if (config.manejadores.politica && !config.manejadores.politica(u, hechos))
        return false;
    url = u;
    return true;
}

Resultado<void> AvisosFalsos::publicar(const plataforma::AvisoNativo& aviso) {
    entorno_.anotar("publicar_aviso " + aviso.titulo);
    // The failure key has no title, so an injected "publicar_aviso" error affects every notice,
    // and none of them reaches publicados.
    if (auto r = entorno_.comprobar("publicar_aviso"); !r)
        return r;
    publicados.push_back(aviso);
    return {};
}

// The limit is only recorded, nothing waits for it, and the answer comes at once from permiso.
plataforma::RespuestaPermisoAvisos AvisosFalsos::consultar_permiso(std::chrono::milliseconds l) {
    TINDA_SOLO_TRABAJADOR(ejecutor_);
    entorno_.anotar("consultar_permiso_avisos");
    consultas.push_back(l);
    return permiso;
}

plataforma::RespuestaPermisoAvisos AvisosFalsos::pedir_permiso(std::chrono::milliseconds l) {
    TINDA_SOLO_TRABAJADOR(ejecutor_);
    entorno_.anotar("pedir_permiso_avisos");
    peticiones.push_back(l);
    // A decision that tests as false is returned but not stored, so the next consultar_permiso
    // still gives the earlier permission.
    if (decision)
        permiso = decision;
    return decision;
}

plataforma::Ventana* AplicacionFalsa::ventana(std::string_view etiqueta) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    return falsa(etiqueta);
}

// For tests: unlike ventana, it checks no thread rule and returns the concrete type, with its
// fields. It gives nullptr for an unknown label.
VentanaFalsa* AplicacionFalsa::falsa(std::string_view etiqueta) {
    auto it = ventanas_.find(etiqueta);
    return it == ventanas_.end() ? nullptr : it->second.get();
}

// Destroys the object, so pointers obtained from crear_ventana, ventana or falsa for this label
// must not be used afterwards. An unknown label does nothing.
void AplicacionFalsa::destruir(std::string_view etiqueta) {
    auto it = ventanas_.find(etiqueta);
    if (it != ventanas_.end())
        ventanas_.erase(it);
}

// The returned pointer isn't the caller's to delete: ventanas_ owns the window, and the pointer is
// valid until destruir or the end of the application.
Resultado<plataforma::Ventana*> AplicacionFalsa::crear_ventana(const plataforma::ConfigVentana& c) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("crear_ventana " + c.etiqueta + " " + c.url);
    if (auto r = entorno_.comprobar("crear_ventana", c.etiqueta); !r)
        return fallo(r.error());
    // Checked before inserting, because the assignment below would replace the existing window and
    // leave pointers to it dangling.
    if (ventanas_.count(c.etiqueta))
        return fallo("ya existe una ventana " + c.etiqueta);
    auto v = std::make_unique<VentanaFalsa>(entorno_, ejecutor(), c);
    v->monitor = monitor_de_ventanas_nuevas;
    // The scale comes from the monitor where the window appears; without one it stays at 1.0.
    if (v->monitor)
        v->factor_escala = v->monitor->escala;
    // Taken before the move, which leaves v empty.
    auto* p = v.get();
    ventanas_[c.etiqueta] = std::move(v);
    return p;
}

bool AplicacionFalsa::alguna_ventana_visible() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    // Reads the fields directly instead of calling visible(), so the query adds no diary lines and
    // injected failures don't affect it.
    for (auto& [_, v] : ventanas_)
        if (v->es_visible && !v->minimizada)
            return true;
    return false;
}

std::vector<Monitor> AplicacionFalsa::monitores() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("monitores");
    return lista_monitores;
}

// The first monitor in the list counts as the main one, so tests choose it by order; an empty list
// gives no value.
std::optional<Monitor> AplicacionFalsa::monitor_principal() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("monitor_principal");
    if (lista_monitores.empty())
        return std::nullopt;
    return lista_monitores.front();
}

std::vector<std::string> AplicacionFalsa::emitidos_en_texto() const {
    std::vector<std::string> r;
    // The payload is serialised again from the parsed JSON, so spacing in the original text is
    // lost: { "a": 1 } sent to principal under the name x gives x {"a":1} a principal. The exact
    // text is in Emision::texto.
    for (const auto& e : emitidos)
        r.push_back(e.evento + " " + e.carga.dump() + (e.etiqueta ? " a " + *e.etiqueta : ""));
    return r;
}

Resultado<void> AplicacionFalsa::emitir_texto(std::string_view evento, std::string carga_json,
                                              std::optional<std::string_view> etiqueta) {
    entorno_.anotar("emitir " + std::string(evento));
    if (auto r = entorno_.comprobar("emitir", std::string(evento)); !r)
        return r;
    // A label must belong to an existing window, whereas an event without a label succeeds even
    // when there are no windows.
    if (etiqueta && !ventanas_.count(*etiqueta))
        return fallo("sin_ventana");
    // Braced initialisers are evaluated left to right, so the text is parsed before the last
    // element moves it away; keep that order. Text that isn't valid JSON makes parse throw.
    emitidos.push_back(
        {std::string(evento), nlohmann::ordered_json::parse(carga_json),
         etiqueta ? std::optional<std::string>(std::string(*etiqueta)) : std::nullopt,
         std::move(carga_json)});
    return {};
}

Resultado<void> AplicacionFalsa::emitir_texto_y_esperar(std::string_view evento,
                                                        std::string carga_json,
                                                        std::optional<std::string_view> etiqueta,
                                                        std::function<void()> al_entregar) {
    auto r = emitir_texto(evento, std::move(carga_json), etiqueta);
    // If the emission fails, al_entregar is dropped without being called, so the caller must act
    // on the error returned.
    if (r && al_entregar) {
        if (retener_entregas)
            entregas_retenidas.push_back(std::move(al_entregar));
        else
            al_entregar();
    }
    return r;
}

std::optional<std::filesystem::path> AplicacionFalsa::carpeta_configuracion() {
    entorno_.anotar("carpeta_configuracion");
    return config;
}

std::optional<std::filesystem::path> AplicacionFalsa::carpeta_registros() {
    entorno_.anotar("carpeta_registros");
    return registros;
}

std::vector<std::string> AplicacionFalsa::idiomas_preferidos() {
    entorno_.anotar("idiomas_preferidos");
    return idiomas;
}

bool AplicacionFalsa::transparencia_reducida() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("transparencia_reducida");
    return transparencia;
}

Resultado<std::vector<std::string>> AplicacionFalsa::enlaces_de_arranque() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("enlaces_de_arranque");
    if (auto r = entorno_.comprobar("enlaces_de_arranque"); !r)
        return fallo(r.error());
    return enlaces;
}

// Returns the same list whatever the address; url appears only in the error text, in parentheses
// after the injected message.
Resultado<std::vector<std::string>> AplicacionFalsa::proxies_para(const std::string& url) {
    TINDA_SOLO_TRABAJADOR(ejecutor());
    // Sin anotar: se pide desde los trabajadores de las transferencias.
    if (auto r = entorno_.comprobar("proxies_para"); !r)
        return fallo(r.error() + " (" + url + ")");
    return proxies;
}

bool AplicacionFalsa::vidrio_liquido_disponible() {
    entorno_.anotar("vidrio_liquido_disponible");
    return liquido_disponible;
}

Resultado<void> AplicacionFalsa::poner_insignia(const std::optional<std::string>& texto) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    // Removing the badge is logged as "(ninguna)", which sets it apart from a badge with empty
    // text.
    entorno_.anotar("poner_insignia " + texto.value_or("(ninguna)"));
    if (auto r = entorno_.comprobar("poner_insignia"); !r)
        return r;
    insignia = texto;
    return {};
}

Resultado<void> AplicacionFalsa::abrir_fuera(const std::string& url) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("abrir_fuera " + url);
    if (auto r = entorno_.comprobar("abrir_fuera"); !r)
        return r;
    abiertos_fuera.push_back(url);
    return {};
}

Resultado<std::filesystem::path> AplicacionFalsa::carpeta_descargas() {
    entorno_.anotar("carpeta_descargas");
    if (auto r = entorno_.comprobar("carpeta_descargas"); !r)
        return fallo(r.error());
    // A second way to fail, apart from the injected one: with descargas unset, the error is the
    // one for a missing personal folder.
    if (!descargas)
        return fallo("no se encontró la carpeta personal");
    return *descargas;
}

// Nothing is opened and the path isn't checked, so it needn't exist; the diary line is the only
// trace.
Resultado<void> AplicacionFalsa::abrir_archivo(const std::filesystem::path& ruta) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("abrir_archivo " + ruta.string());
    return entorno_.comprobar("abrir_archivo");
}

Resultado<void> AplicacionFalsa::mostrar_archivo(const std::filesystem::path& ruta) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("mostrar_archivo " + ruta.string());
    return entorno_.comprobar("mostrar_archivo");
}

void AplicacionFalsa::preguntar_permiso(
    std::string_view ventana, const plataforma::PreguntaPermiso& pregunta,
    std::function<void(plataforma::RespuestaPermiso)> respuesta) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("preguntar_permiso " + std::string(ventana));
    // The callback is kept and not called here. The entry stays in the list after the test answers
    // it, so indices don't shift.
    preguntas_permiso.push_back({std::string(ventana), pregunta, std::move(respuesta)});
}

Resultado<void> AplicacionFalsa::poner_titulo_bandeja(const std::string& t) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("poner_titulo_bandeja " + t);
    if (auto r = entorno_.comprobar("poner_titulo_bandeja"); !r)
        return r;
    titulo_bandeja = t;
    return {};
}

void AplicacionFalsa::confirmar_apertura(const std::filesystem::path& ruta,
                                         std::function<void(bool)> respuesta) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("confirmar_apertura " + ruta.string());
    // With an answer prepared, the callback runs before this method returns; otherwise it waits in
    // confirmaciones.
    if (respuesta_apertura)
        return respuesta(*respuesta_apertura);
    confirmaciones.push_back({ruta, std::move(respuesta)});
}

// Consulta pura, sin diario: se hace una vez por atajo al construir el menú.
std::optional<std::string> AplicacionFalsa::rechazo_de_acelerador(const std::string& acelerador) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    auto it = aceleradores_rechazados.find(acelerador);
    if (it == aceleradores_rechazados.end())
        return std::nullopt;
    return it->second;
}

Resultado<void> AplicacionFalsa::instalar_menu(const plataforma::BarraMenu& barra,
                                               std::function<void(const std::string&)> al_elegir) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("instalar_menu");
    // On failure both the previous menu and its handler remain, so the two stay paired.
    if (auto r = entorno_.comprobar("instalar_menu"); !r)
        return r;
    menu_instalado = barra;
    al_elegir_menu = std::move(al_elegir);
    return {};
}

// The id isn't looked up in menu_instalado, so a test can also send one that the menu doesn't
// contain. Before a menu is installed it does nothing.
void AplicacionFalsa::elegir_menu(const std::string& id) {
    if (al_elegir_menu)
        al_elegir_menu(id);
}

// Only raises a flag: the call returns and the code after it keeps running.
void AplicacionFalsa::salir() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("salir");
    salida_pedida = true;
}

void AplicacionFalsa::reiniciar() {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("reiniciar");
    reinicio_pedido = true;
}

Resultado<plataforma::ElementosBandeja>
AplicacionFalsa::crear_bandeja(const plataforma::ConfigBandeja& c) {
    TINDA_SOLO_PRINCIPAL(ejecutor());
    entorno_.anotar("crear_bandeja " + c.id);
    if (auto r = entorno_.comprobar("crear_bandeja"); !r)
        return fallo(r.error());
    // The tray is created once; a second attempt fails and keeps the first one's elements.
    if (bandeja)
        return fallo("la bandeja ya existe");
    plataforma::ElementosBandeja asas;
    for (const auto& e : c.entradas) {
        // Separators have nothing to change, so they get no handle.
        if (e.tipo == plataforma::TipoEntradaMenu::Separador)
            continue;
        auto elemento = std::make_shared<ElementoMenuFalso>(entorno_, e);
        // Both maps share the same object, so what the core changes through its handle is what the
        // test sees with elemento_bandeja. With a repeated id, the later entry replaces the
        // earlier one in both.
        elementos_bandeja[e.id] = elemento;
        asas[e.id] = elemento;
    }
    // Its presence marks the tray as created, which is what the check above looks at.
    bandeja = c;
    return asas;
}

void AplicacionFalsa::elegir_bandeja(const std::string& id) {
    if (bandeja && bandeja->al_elegir)
        bandeja->al_elegir(id);
}

ElementoMenuFalso* AplicacionFalsa::elemento_bandeja(const std::string& id) {
    auto it = elementos_bandeja.find(id);
    return it == elementos_bandeja.end() ? nullptr : it->second.get();
}

Resultado<void> ElementoMenuFalso::poner_texto(const std::string& t) {
    std::lock_guard<std::mutex> g(mutex_);
    entorno_.anotar("poner_texto " + id + " " + t);
    if (auto r = entorno_.comprobar("poner_texto", id); !r)
        return r;
    texto = t;
    return {};
}

Resultado<void> ElementoMenuFalso::poner_activo(bool a) {
    std::lock_guard<std::mutex> g(mutex_);
    entorno_.anotar("poner_activo " + id + (a ? " true" : " false"));
    if (auto r = entorno_.comprobar("poner_activo", id); !r)
        return r;
    activo = a;
    return {};
}

// Sets the mark to the given value instead of flipping it, and doesn't call the tray's handler.
// Marking al_iniciar logs "poner_marcado al_iniciar true".
Resultado<void> ElementoMenuFalso::poner_marcado(bool m) {
    std::lock_guard<std::mutex> g(mutex_);
    entorno_.anotar("poner_marcado " + id + (m ? " true" : " false"));
    if (auto r = entorno_.comprobar("poner_marcado", id); !r)
        return r;
    marcado = m;
    return {};
}

// The thread rule is checked in AplicacionFalsa::inicio_con_sesion, when the core asks for this
// object, and not in these methods.
Resultado<bool> InicioConSesionFalso::activado() {
    entorno_.anotar("inicio_activado");
    if (auto r = entorno_.comprobar("inicio_activado"); !r)
        return fallo(r.error());
    return activo;
}

// Activating twice succeeds both times, leaving two diary lines and the same state.
Resultado<void> InicioConSesionFalso::activar() {
    entorno_.anotar("inicio_activar");
    if (auto r = entorno_.comprobar("inicio_activar"); !r)
        return r;
    activo = true;
    return {};
}

Resultado<void> InicioConSesionFalso::desactivar() {
    entorno_.anotar("inicio_desactivar");
    if (auto r = entorno_.comprobar("inicio_desactivar"); !r)
        return r;
    activo = false;
    return {};
}

void ArmazonFalso::registrar_instancia_unica(plataforma::SegundaInstancia cb) {
    entorno_.anotar("registrar_instancia_unica");
    segunda_instancia = std::move(cb);
}
void ArmazonFalso::registrar_inicio_con_sesion() {
    entorno_.anotar("registrar_inicio_con_sesion");
}
void ArmazonFalso::registrar_comandos(plataforma::ManejadorComandos m) {
    entorno_.anotar("registrar_comandos");
    comandos = std::move(m);
}
void ArmazonFalso::registrar_preparacion(plataforma::Preparacion p) {
    entorno_.anotar("registrar_preparacion");
    preparacion = std::move(p);
}

// Builds nothing: app already exists as a member, so tests can set its data before this call.
Resultado<void> ArmazonFalso::construir() {
    entorno_.anotar("construir");
    return entorno_.comprobar("construir");
}

int ArmazonFalso::ejecutar(plataforma::ManejadorEventosApp al_evento) {
    entorno_.anotar("ejecutar");
    // Stored before the preparation runs, so evento() already has its handler during it. Calling
    // evento() before ejecutar would find none.
    al_evento_ = std::move(al_evento);
    if (preparacion) {
        auto r = preparacion(app);
        if (!r) {
            // The error goes to the diary because the caller receives only the exit code 1. With
            // no preparation registered, the result is 0.
            entorno_.anotar("preparacion fallida: " + r.error());
            return 1;
        }
    }
    return 0;
}

} // namespace tinda::falsa
