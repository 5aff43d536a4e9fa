/*
 * Keeps the download list, starts transfers up to max_simultaneas and tells the page about
 * changes. Operations change the list under lista_, release it, call difundir and, when a slot or
 * a queued entry may have appeared, lanzar_pendientes. difundir may hold back progress until a
 * time window ends; anunciar then queues a snapshot and entregar_en_espera sends one at a time,
 * waiting for the page's acknowledgement or a deadline. A finished transfer comes back through
 * terminar_transferencia, which frees its slot. entrega_ is held while vistas takes lista_, so
 * code holding lista_ must not announce.
 */
#include "nucleo/descargas/gestor.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <sys/stat.h>
#include <utility>

#include "nucleo/avisos/avisos.hpp"
#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/descargas/transferencia.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/puente/eventos.hpp"

namespace tinda::descargas {

using json = nlohmann::ordered_json;
using plataforma::Aplicacion;

// carga_descargas writes these words without escaping, so a new one must not contain quotes or
// backslashes.
std::string_view texto_estado(EstadoDescarga e) {
    switch (e) {
    case EstadoDescarga::en_cola:
        return "en_cola";
    case EstadoDescarga::descargando:
        return "descargando";
    case EstadoDescarga::completada:
        return "completada";
    case EstadoDescarga::fallida:
        return "fallida";
    case EstadoDescarga::cancelada:
        return "cancelada";
    }
    return "";
}

std::string_view texto_motivo(MotivoFallo m) {
    switch (m) {
    case MotivoFallo::sin_conexion:
        return "sin_conexion";
    case MotivoFallo::enlace_caducado:
        return "enlace_caducado";
    case MotivoFallo::no_encontrado:
        return "no_encontrado";
    case MotivoFallo::servidor:
        return "servidor";
    case MotivoFallo::disco_lleno:
        return "disco_lleno";
    case MotivoFallo::sin_permiso:
        return "sin_permiso";
    case MotivoFallo::desconocido:
        return "desconocido";
    }
    return "";
}

// Same keys in the same order as carga_descargas, which writes the text by hand: a field added to
// one has to be added to the other. Without a value, miniatura, total and motivo are left out, not
// sent as null.
json a_json(const DescargaVista& d) {
    json j = json::object();
    j["id"] = d.id;
    j["archivo"] = d.archivo;
    j["nombre"] = d.nombre;
    if (d.miniatura)
        j["miniatura"] = *d.miniatura;
    if (d.total)
        j["total"] = *d.total;
    j["recibidos"] = d.recibidos;
    j["estado"] = texto_estado(d.estado);
    if (d.motivo)
        j["motivo"] = texto_motivo(*d.motivo);
    return j;
}

std::string carga_descargas(const std::vector<DescargaVista>& lista,
                            const std::optional<std::string>& nueva) {
    std::string s;
    // An estimate that saves reallocations: two downloads reserve 64 + 2 * 160 = 384 bytes, and
    // longer text just makes the string grow.
    s.reserve(64 + lista.size() * 160);
    s.append(R"({"lista":[)");
    bool primera = true;
    for (const auto& d : lista) {
        s.append(primera ? R"({"id":)" : R"(,{"id":)");
        primera = false;
        agregar_cadena_json(s, d.id);
        s.append(R"(,"archivo":)");
        agregar_cadena_json(s, d.archivo);
        s.append(R"(,"nombre":)");
        agregar_cadena_json(s, d.nombre);
        if (d.miniatura) {
            s.append(R"(,"miniatura":)");
            agregar_cadena_json(s, *d.miniatura);
        }
        if (d.total) {
            s.append(R"(,"total":)");
            s.append(std::to_string(*d.total));
        }
        s.append(R"(,"recibidos":)");
        s.append(std::to_string(d.recibidos));
        s.append(R"(,"estado":")");
        s.append(texto_estado(d.estado));
        s.push_back('"');
        if (d.motivo) {
            s.append(R"(,"motivo":")");
            s.append(texto_motivo(*d.motivo));
            s.push_back('"');
        }
        s.push_back('}');
    }
    s.append(R"(],"nueva":)");
    if (nueva)
        agregar_cadena_json(s, *nueva);
    else
        s.append("null");
    s.push_back('}');
    return s;
}

// inicio_ is the origin of the throttle's milliseconds. enfoque_ looks up the main window on each
// call instead of keeping a pointer to it, and fails when there is none.
GestorDescargas::GestorDescargas(Aplicacion& app, std::shared_ptr<plataforma::ClienteHttp> c)
    : cliente_(std::move(c)), inicio_(app.reloj().ahora()),
      enfoque_([](Aplicacion& a) -> Resultado<bool> {
          auto* v = a.ventana(puente::ventana_principal);
          if (v == nullptr)
              return fallo("sin ventana principal");
          return v->tiene_foco();
      }) {}

// The pointer goes into the vector: it holds only under the lock of lista_ and until an element is
// added or removed.
Descarga* GestorDescargas::buscar(std::vector<Descarga>& lista, std::string_view id) {
    for (auto& d : lista)
        if (d.vista.id == id)
            return &d;
    return nullptr;
}

// The number is taken before the lock, so ids stay unique across threads but entries can join the
// list out of order; vistas puts that right. If fetch_add returns 4, the download gets id d5 and
// orden 5.
Resultado<std::string> GestorDescargas::agregar(Aplicacion& app, const std::string& url,
                                                std::string_view nombre, const std::string& archivo,
                                                std::optional<std::uint64_t> total,
                                                std::optional<std::string> miniatura) {
    const std::uint64_t n = siguiente_.fetch_add(1) + 1;
    Descarga d;
    d.vista.id = "d" + std::to_string(n);
    d.vista.archivo = archivo;
    d.vista.nombre = nombre_seguro(nombre);
    d.vista.miniatura = std::move(miniatura);
    d.vista.total = total;
    d.url = url;
    d.orden = n;
    const std::string id = d.vista.id;
    {
        auto l = lista_.bloquear();
        if (l.roto())
            return fallo(puente::error_pagina::lista_bloqueada);
        try {
            l->push_back(std::move(d));
        } catch (...) {
            // Marks the lock as broken, so later callers that ask roto() turn away instead of
            // working on a list in doubt.
            l.romper();
            throw;
        }
    }
    difundir(app, std::nullopt, true, id);
    lanzar_pendientes(app);
    return id;
}

// A queued download is cancelled on the spot, as no transfer has started for it. A running one
// only gets its flag raised and stays in descargando until its transfer ends and
// terminar_transferencia writes the final state. Other states are refused.
Resultado<void> GestorDescargas::cancelar(Aplicacion& app, std::string_view id) {
    auto r = con_descarga(id, [](Descarga& d, auto&) -> Resultado<void> {
        if (d.vista.estado == EstadoDescarga::en_cola)
            d.vista.estado = EstadoDescarga::cancelada;
        else if (d.vista.estado == EstadoDescarga::descargando)
            d.cancelar->store(true);
        else
            return fallo(puente::error_pagina::estado_no_valido);
        return {};
    });
    if (!r)
        return r;
    difundir(app, std::string(id), true, std::nullopt);
    return {};
}

// Puts a failed or cancelled download back in the queue with a new address. It keeps its orden, so
// it starts ahead of queued downloads added later.
Resultado<void> GestorDescargas::reintentar(Aplicacion& app, std::string_view id,
                                            const std::string& url) {
    auto r = con_descarga(id, [&](Descarga& d, auto&) -> Resultado<void> {
        if (d.vista.estado != EstadoDescarga::fallida &&
            d.vista.estado != EstadoDescarga::cancelada)
            return fallo(puente::error_pagina::estado_no_valido);
        d.vista.estado = EstadoDescarga::en_cola;
        d.vista.motivo.reset();
        d.vista.recibidos = 0;
        d.url = url;
        // Forgets the previous attempt's path and the record of its partial file, so
        // limpiar_parciales_al_salir cannot act on them before the new attempt sets its own.
        d.ruta.reset();
        d.parcial.reset();
        // The old flag may still be true from the cancellation and would stop the new attempt.
        // Replacing it, rather than resetting it, leaves alone the copy an earlier transfer took.
        d.cancelar = std::make_shared<std::atomic<bool>>(false);
        return {};
    });
    if (!r)
        return r;
    difundir(app, std::string(id), true, std::nullopt);
    lanzar_pendientes(app);
    return {};
}

Resultado<void> GestorDescargas::quitar(Aplicacion& app, std::string_view id) {
    auto r = con_descarga(id, [&](Descarga& d, std::vector<Descarga>& l) -> Resultado<void> {
        if (d.vista.estado == EstadoDescarga::en_cola ||
            d.vista.estado == EstadoDescarga::descargando)
            return fallo(puente::error_pagina::estado_no_valido);
        // d refers to the element being erased and must not be used after this line.
        std::erase_if(l, [&](const Descarga& x) { return x.vista.id == id; });
        return {};
    });
    if (!r)
        return r;
    difundir(app, std::nullopt, true, std::nullopt);
    return {};
}

Resultado<void> GestorDescargas::limpiar(Aplicacion& app) {
    {
        auto l = lista_.bloquear();
        if (l.roto())
            return fallo(puente::error_pagina::lista_bloqueada);
        try {
            std::erase_if(*l, [&](const Descarga& x) {
                return x.vista.estado != EstadoDescarga::en_cola &&
                       x.vista.estado != EstadoDescarga::descargando;
            });
        } catch (...) {
            l.romper();
            throw;
        }
    }
    difundir(app, std::nullopt, true, std::nullopt);
    return {};
}

// Newest first. The copy is made under the lock; any sorting happens after it is released. A
// broken lock gives an empty list, not an error.
std::vector<DescargaVista> GestorDescargas::vistas() {
    std::vector<DescargaVista> r;
    std::vector<std::uint64_t> ordenes;
    {
        auto l = lista_.bloquear();
        if (l.roto())
            return {};
        try {
            r.reserve(l->size());
            ordenes.reserve(l->size());
            // Se añaden al final: leída al revés, la lista ya va de la más nueva a la más vieja.
            for (auto i = l->size(); i-- > 0;) {
                r.push_back((*l)[i].vista);
                ordenes.push_back((*l)[i].orden);
            }
        } catch (...) {
            l.romper();
            throw;
        }
    }
    // Dos altas a la vez desde hilos distintos pueden entrar cambiadas: solo entonces se ordena
    // (ordenar cada vez cuesta más que copiar con miles de descargas).
    if (std::is_sorted(ordenes.begin(), ordenes.end(), std::greater<>()))
        return r;
    // Sorts positions so that each view is moved just once. With orden values 2, 3, 1 in r, sitio
    // becomes 1, 0, 2 and the result is 3, 2, 1.
    std::vector<std::size_t> sitio(r.size());
    std::iota(sitio.begin(), sitio.end(), std::size_t{0});
    std::sort(sitio.begin(), sitio.end(),
              [&ordenes](std::size_t a, std::size_t b) { return ordenes[a] > ordenes[b]; });
    std::vector<DescargaVista> ordenadas;
    ordenadas.reserve(r.size());
    for (const auto i : sitio)
        ordenadas.push_back(std::move(r[i]));
    return ordenadas;
}

Resultado<std::filesystem::path> GestorDescargas::ruta_completada(std::string_view id) {
    return con_descarga(id, [](Descarga& d, auto&) -> Resultado<std::filesystem::path> {
        if (d.vista.estado != EstadoDescarga::completada)
            return fallo(puente::error_pagina::estado_no_valido);
        struct stat st {};
        // The file may have been deleted since it was completed, so the disk is asked each time.
        // Any failure of stat counts as missing.
        if (!d.ruta || ::stat(d.ruta->c_str(), &st) != 0)
            return fallo(puente::error_pagina::no_existe);
        return *d.ruta;
    });
}

std::int64_t GestorDescargas::ms_desde_inicio(Aplicacion& app) const {
    const auto transcurrido = app.reloj().ahora() - inicio_;
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(transcurrido).count());
}

// Tells whether despues can replace antes in the queue without hiding a state change from the
// page: each download in antes must still be there with the same state and reason. From d3, d2 to
// d4, d3, d2 it gives true; if d3 went from descargando to fallida, or was removed, false.
// recibidos is not compared, so progress updates merge.
bool lo_contiene(const AnuncioLista& antes, const AnuncioLista& despues) {
    // The id in nueva would be lost with its announcement, so only one carrying the same id may
    // replace it.
    if (antes.nueva && antes.nueva != despues.nueva)
        return false;
    // Las dos van de la más nueva a la más vieja y solo ganan registros por delante o los
    // pierden: basta recorrerlas a la par.
    auto it = despues.lista.begin();
    for (const auto& d : antes.lista) {
        while (it != despues.lista.end() && it->id != d.id)
            ++it;
        if (it == despues.lista.end() || it->estado != d.estado || it->motivo != d.motivo)
            return false;
        ++it;
    }
    return true;
}

// Returns false only when the queue was full and the new announcement took the place of the last
// one waiting. The page still ends up with the latest list, but misses the step that was replaced.
bool poner_en_espera(std::deque<AnuncioLista>& cola, AnuncioLista nuevo) {
    if (!cola.empty() && lo_contiene(cola.back(), nuevo)) {
        cola.back() = std::move(nuevo);
        return true;
    }
    if (cola.size() < max_anuncios_en_espera) {
        cola.push_back(std::move(nuevo));
        return true;
    }
    cola.back() = std::move(nuevo);
    return false;
}

void GestorDescargas::emitir_ya(Aplicacion& app, const std::optional<std::string>& nueva) {
    // Con mil descargas el árbol JSON cuesta más que el texto: se escribe directamente.
    if (auto r =
            puente::emitir_texto(app, puente::Evento::Descargas, carga_descargas(vistas(), nueva));
        !r)
        registro::aviso(registro::descargas_gestor,
                        "no se pudo difundir la lista de descargas: " + r.error());
}

namespace {

// Con un anuncio en la página, el primero que espera se escribe ya: sale en cuanto la página
// acaba, sin esperar a escribirse, y la página y este lado trabajan a la vez en lugar de por
// turnos. Solo ese: los de detrás aún pueden sustituirse y escribirlos sería en balde. Dentro
// del cerrojo, así el texto no puede quedarse en un anuncio que otro sustituyó.
void adelantar_texto(EntregaLista& e) {
    if (!e.en_vuelo || e.cola.empty() || e.cola.front().texto)
        return;
    auto& a = e.cola.front();
    a.texto = carga_descargas(a.lista, a.nueva);
}

} // namespace

void GestorDescargas::anunciar(Aplicacion& app, const std::optional<std::string>& nueva) {
    {
        // Este anuncio lleva el progreso de todas: la ventana del freno empieza ahora.
        auto p = progreso_.bloquear();
        if (!p.roto()) {
            p->ultimo = ms_desde_inicio(app);
            p->pendiente = false;
        }
    }
    // Sin dueño compartido nadie recibiría el aviso de entrega: sale ya.
    if (weak_from_this().expired())
        return emitir_ya(app, nueva);
    const bool en_principal = app.ejecutor().en_hilo_principal();
    bool pedir = false;
    bool sin_cola = false;
    {
        auto e = entrega_.bloquear();
        sin_cola = e.roto();
        if (!sin_cola) {
            try {
                // The snapshot is taken with entrega_ held, so the queue keeps the order in which
                // the snapshots were made. That nests lista_ inside entrega_; taking them the
                // other way round could deadlock. desbordada limits the warning to one per
                // overflow and is cleared when the queue empties.
                if (!poner_en_espera(e->cola, {vistas(), nueva}) && !e->desbordada) {
                    e->desbordada = true;
                    registro::aviso(
                        registro::descargas_gestor,
                        "la página no atiende la lista de descargas: se juntan anuncios");
                }
                adelantar_texto(*e);
            } catch (...) {
                e.romper();
                throw;
            }
            // Other threads post at most one delivery task at a time, marked by pedida. None is
            // needed while an announcement is in flight, since its acknowledgement or deadline
            // resumes the queue.
            if (!en_principal && !e->en_vuelo && !e->pedida) {
                e->pedida = true;
                pedir = true;
            }
        }
    }
    if (sin_cola) {
        emitir_ya(app, nueva);
    } else if (en_principal) {
        entregar_en_espera(app);
    } else if (pedir) {
        app.ejecutor().en_principal([w = weak_from_this(), &app] {
            auto g = w.lock();
            if (!g)
                return;
            // Cleared before delivering, so that an announcement queued from here on can post a
            // task of its own.
            if (auto e = g->entrega_.bloquear(); !e.roto())
                e->pedida = false;
            g->entregar_en_espera(app);
        });
    }
}

// Sends the front of the queue and leaves when it is empty or an announcement is in flight;
// entregado calls it again afterwards. If the acknowledgement arrives before the emission returns,
// the nested call exits at entregando_ and the next pass of this loop takes the following
// announcement.
void GestorDescargas::entregar_en_espera(Aplicacion& app) {
    // Un aviso de entrega que llega dentro de la emisión vuelve aquí: el bucle de arriba sigue.
    if (entregando_)
        return;
    entregando_ = true;
    struct Fin {
        bool& b;
        ~Fin() { b = false; }
    } fin{entregando_};
    for (;;) {
        AnuncioLista a;
        std::uint64_t turno = 0;
        const auto ahora = app.reloj().ahora();
        {
            auto e = entrega_.bloquear();
            if (e.roto() || e->cola.empty())
                return;
            if (e->en_vuelo) {
                try {
                    adelantar_texto(*e);
                } catch (...) {
                    e.romper();
                    throw;
                }
                return;
            }
            a = std::move(e->cola.front());
            e->cola.pop_front();
            if (e->cola.empty())
                e->desbordada = false;
            // Marked before emitting, since the acknowledgement may arrive during the emission and
            // entregado ignores a turn that is not in flight. The new number tells this sending
            // from earlier ones.
            e->en_vuelo = true;
            e->desde = ahora;
            turno = ++e->turno;
        }
        auto hecho = [w = weak_from_this(), &app, turno] {
            if (auto g = w.lock())
                g->entregado(app, turno);
        };
        std::string texto = a.texto ? std::move(*a.texto) : carga_descargas(a.lista, a.nueva);
        if (auto r = puente::emitir_texto_y_esperar(app, puente::Evento::Descargas,
                                                    std::move(texto), std::move(hecho));
            !r) {
            registro::aviso(registro::descargas_gestor,
                            "no se pudo difundir la lista de descargas: " + r.error());
            // After a failed emission the turn is closed here, without waiting for the deadline,
            // and the loop goes on with the next announcement.
            entregado(app, turno);
            continue;
        }
        // Una página que no contesta no para la lista para siempre.
        bool vigilar = false;
        // Arms the deadline only if this turn is still unanswered and no timer is pending:
        // exchange returns the old vigilada and leaves it true.
        if (auto e = entrega_.bloquear(); !e.roto() && e->en_vuelo && e->turno == turno)
            vigilar = !std::exchange(e->vigilada, true);
        if (vigilar)
            vigilar_entrega(app, plazo_entrega);
    }
}

// One timer serves successive turns. If the limit were 1000 ms and the turn in flight had left 300
// ms before the timer fired, it would be rearmed for 700 ms with vigilada still true. With nothing
// in flight it lapses, and the next sending arms another.
void GestorDescargas::vigilar_entrega(Aplicacion& app, std::chrono::milliseconds plazo) {
    app.reloj().tras(plazo, [w = weak_from_this(), &app] {
        auto g = w.lock();
        if (!g)
            return;
        std::optional<std::uint64_t> vencido;
        std::chrono::milliseconds resto{0};
        {
            auto e = g->entrega_.bloquear();
            if (e.roto())
                return;
            const auto pasado = std::chrono::duration_cast<std::chrono::milliseconds>(
                app.reloj().ahora() - e->desde);
            // El que está ahora pudo salir después de armar el plazo: se espera lo que le falta.
            if (e->en_vuelo && pasado < plazo_entrega) {
                resto = plazo_entrega - pasado;
            } else {
                e->vigilada = false;
                if (e->en_vuelo)
                    vencido = e->turno;
            }
        }
        // The lock is already released because entregado takes entrega_ itself. It compares the
        // turn again, in case the acknowledgement came in between.
        if (vencido)
            g->entregado(app, *vencido);
        else if (resto > std::chrono::milliseconds{0})
            g->vigilar_entrega(app, resto);
    });
}

// Acknowledgement and deadline both end here, and the second to come is ignored: the turn is no
// longer in flight or its number has moved on. Without the comparison, a late answer to turn 4
// would release turn 5 early.
void GestorDescargas::entregado(Aplicacion& app, std::uint64_t turno) {
    {
        auto e = entrega_.bloquear();
        if (e.roto() || !e->en_vuelo || e->turno != turno)
            return;
        e->en_vuelo = false;
    }
    entregar_en_espera(app);
}

namespace {

// Cuánto falta para que acabe la ventana; 0 si ya acabó.
std::int64_t resto_de_ventana(const AvisoProgreso& a, std::int64_t ahora) {
    // An ultimo ahead of ahora counts as no time passed. If the interval were 100, with ultimo at
    // 1000 and ahora at 1030, 70 would remain; from 1100 on, 0.
    const auto pasado = std::max<std::int64_t>(0, ahora - a.ultimo);
    return pasado < intervalo_progreso_ms ? intervalo_progreso_ms - pasado : 0;
}

} // namespace

// Al acabar la ventana sale el cambio retenido. Un anuncio entretanto ya lo llevó; si la
// ventana se movió con él, se espera a su nuevo final.
void GestorDescargas::programar_retenido(Aplicacion& app, std::int64_t espera) {
    app.reloj().tras(std::chrono::milliseconds(espera), [w = weak_from_this(), &app] {
        auto gp = w.lock();
        if (!gp)
            return;
        std::int64_t otra = 0;
        {
            auto p = gp->progreso_.bloquear();
            if (!p.roto()) {
                p->programado = false;
                if (!p->pendiente)
                    return;
                otra = resto_de_ventana(*p, gp->ms_desde_inicio(app));
                if (otra > 0)
                    p->programado = true;
            }
        }
        if (otra > 0)
            gp->programar_retenido(app, otra);
        else
            gp->anunciar(app, std::nullopt);
    });
}

// clave matters only by its presence: a call with one and without forzar may be held back until
// the window ends. The state changes here pass forzar and are announced at once. The held change
// itself is not stored, since anunciar reads the list afresh.
void GestorDescargas::difundir(Aplicacion& app, const std::optional<std::string>& clave,
                               bool forzar, const std::optional<std::string>& nueva) {
    // Sin dueño compartido no habría quien enviara luego lo retenido: sale ya.
    if (clave && !forzar && !weak_from_this().expired()) {
        std::int64_t espera = 0;
        {
            auto p = progreso_.bloquear();
            if (!p.roto()) {
                if (const auto resto = resto_de_ventana(*p, ms_desde_inicio(app)); resto > 0) {
                    // Retenido: saldrá al final de la ventana (un solo plazo a la vez).
                    p->pendiente = true;
                    if (p->programado)
                        return;
                    p->programado = true;
                    espera = resto;
                }
            }
        }
        if (espera > 0) {
            programar_retenido(app, espera);
            return;
        }
    }
    anunciar(app, nueva);
}

// Starts queued downloads in orden while slots are free. If the limit were 3, with one running and
// four queued, min(3 - 1, 4) would start two. They are marked descargando under the same lock that
// counted them, so two threads cannot start the same one or exceed the limit between them.
void GestorDescargas::lanzar_pendientes(Aplicacion& app) {
    struct Arranque {
        std::string id;
        std::string url;
        std::shared_ptr<std::atomic<bool>> cancelar;
    };
    std::vector<Arranque> arranques;
    {
        auto l = lista_.bloquear();
        if (l.roto())
            return;
        std::size_t activas = 0;
        std::vector<std::pair<std::uint64_t, std::string>> en_cola;
        for (const auto& d : *l) {
            if (d.vista.estado == EstadoDescarga::descargando)
                ++activas;
            else if (d.vista.estado == EstadoDescarga::en_cola)
                en_cola.emplace_back(d.orden, d.vista.id);
        }
        std::stable_sort(en_cola.begin(), en_cola.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (activas < max_simultaneas) {
            const std::size_t cuantas = std::min(max_simultaneas - activas, en_cola.size());
            for (std::size_t i = 0; i < cuantas; ++i) {
                auto* d = buscar(*l, en_cola[i].second);
                if (d == nullptr || d->vista.estado != EstadoDescarga::en_cola)
                    continue;
                d->vista.estado = EstadoDescarga::descargando;
                arranques.push_back({d->vista.id, d->url, d->cancelar});
            }
        }
    }
    for (auto& a : arranques) {
        difundir(app, a.id, true, std::nullopt);
        // La tarea mantiene vivo el gestor; nadie la espera. En sus propios hilos: una
        // transferencia larga no quita trabajadores al actualizador ni a la consulta de permiso.
        app.ejecutor().en_transferencia([gp = shared_from_this(), &app, a = std::move(a)] {
            auto r = Transferencia(*gp, app, a.id, a.url, a.cancelar).transferir();
            gp->terminar_transferencia(app, a.id, r);
        });
    }
}

void GestorDescargas::terminar_transferencia(Aplicacion& app, const std::string& id,
                                             ResultadoTransferencia resultado) {
    using Tipo = ResultadoTransferencia::Tipo;
    std::optional<std::string> aviso_de;
    // Con el cerrojo roto o sin la descarga no hay estado que cambiar.
    (void)con_descarga(id, [&](Descarga& d, auto&) -> Resultado<void> {
        if (d.vista.estado == EstadoDescarga::descargando) {
            switch (resultado.tipo) {
            case Tipo::completada:
                d.vista.estado = EstadoDescarga::completada;
                d.vista.motivo.reset();
                aviso_de = d.vista.nombre;
                break;
            case Tipo::fallida:
                d.vista.estado = EstadoDescarga::fallida;
                d.vista.motivo = resultado.motivo;
                aviso_de = d.vista.nombre;
                break;
            case Tipo::cancelada:
                d.vista.estado = EstadoDescarga::cancelada;
                d.vista.motivo.reset();
                break;
            }
        } else if (d.vista.estado == EstadoDescarga::en_cola && resultado.tipo == Tipo::cancelada) {
            d.vista.estado = EstadoDescarga::cancelada;
            d.vista.motivo.reset();
        } else {
            registro::aviso(registro::descargas_gestor, "descarga " + id + ": estado_no_valido");
        }
        return {};
    });
    difundir(app, id, true, std::nullopt);
    if (aviso_de) {
        const bool ok = resultado.tipo == Tipo::completada;
        // Las ventanas solo se consultan en el hilo principal.
        app.ejecutor().en_principal([gp = shared_from_this(), &app, nombre = *aviso_de, ok] {
            // Only a confirmed focus silences the notification: without a main window, or if the
            // query fails, it is sent.
            if (app.ventana(puente::ventana_principal) != nullptr) {
                auto foco = gp->enfoque_(app);
                if (foco && *foco)
                    return;
            }
            avisar_descarga(app, nombre, ok);
        });
    }
    // A transfer that has ended no longer counts as active, so the next queued download can take
    // its slot.
    lanzar_pendientes(app);
}

std::optional<std::filesystem::path>
GestorDescargas::reservar_destino(const std::filesystem::path& carpeta, std::string_view nombre) {
    // The path is chosen against the reserved ones under a single lock, so concurrent transfers
    // choose in turn. soltar_destino is the other half and takes a path out of the set.
    auto r = reservados_.bloquear();
    if (r.roto())
        return std::nullopt;
    return destino_libre(carpeta, nombre, *r);
}

void GestorDescargas::soltar_destino(const std::filesystem::path& ruta) {
    auto r = reservados_.bloquear();
    if (!r.roto())
        r->erase(ruta);
}

// Raises the flag of each running transfer before trying to delete its partial file. The list
// stays locked throughout, so no entry changes meanwhile, and other operations on the list wait
// until the deletions end.
void GestorDescargas::limpiar_parciales_al_salir() {
    auto l = lista_.bloquear();
    if (l.roto())
        return;
    for (auto& d : *l) {
        if (d.vista.estado != EstadoDescarga::descargando)
            continue;
        d.cancelar->store(true);
        // Solo el parcial que creó el intento: lo que haya en ese nombre puede ser de otro.
        if (!d.ruta || !d.parcial)
            continue;
        if (const auto r = borrar_si_es(ruta_parcial(*d.ruta), *d.parcial);
            r.tipo != Borrado::borrado)
            registro::aviso(registro::descargas_gestor,
                            "no se pudo borrar un parcial al salir: " + texto_borrado(r));
    }
}

// On success the body is the name alone; on failure the name replaces the n placeholder in the
// translated text. A notification that cannot be shown is logged and leaves the download's state
// as it was.
void avisar_descarga(Aplicacion& app, const std::string& nombre, bool ok) {
    const Idioma idioma = idioma_de_preferidos(app.idiomas_preferidos());
    std::string titulo;
    std::string cuerpo;
    if (ok) {
        titulo = texto(TextoPosicional::descarga_guardada_titulo, idioma);
        cuerpo = nombre;
    } else {
        titulo = texto(TextoPosicional::descarga_fallida_titulo, idioma);
        cuerpo = sustituir(texto(TextoPosicional::descarga_fallida_cuerpo, idioma), "n", nombre);
    }
    if (auto r = avisos::avisar(app, titulo, cuerpo, std::nullopt, false); !r)
        registro::aviso(registro::lib, "no se pudo avisar la descarga: " + r.error());
}

} // namespace tinda::descargas
