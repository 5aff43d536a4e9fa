/*
 * Runs closures on the thread of GLib's default main context, on two thread pools or after a
 * delay. A closure is moved to the heap as a Tarea and passed as a plain pointer to a C callback,
 * which runs it inside sin_excepciones. Main-loop tasks are freed by their source's destroy
 * function, pool tasks by trabajar, which also lowers the count that encolar raised.
 */
#include "plataforma_gtk/ejecutor_gtk.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "nucleo/comun/registro.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {

namespace {

using Tarea = std::function<void()>;

gboolean correr_una_vez(gpointer dato) {
    sin_excepciones(registro::lib, "el hilo principal", *static_cast<Tarea*>(dato));
    // Ends the source after one run; GLib then calls borrar_tarea, so deleting the task here would
    // free it twice.
    return G_SOURCE_REMOVE;
}

void borrar_tarea(gpointer dato) {
    delete static_cast<Tarea*>(dato);
}

constexpr gint max_trabajadores = 4;

} // namespace

EjecutorGtk::EjecutorGtk() {
    grupo_ = g_thread_pool_new(&EjecutorGtk::trabajar, this, max_trabajadores, FALSE, nullptr);
    // Sin tope propio: el núcleo no corre más de tres transferencias a la vez.
    transferencias_ = g_thread_pool_new(&EjecutorGtk::trabajar, this, -1, FALSE, nullptr);
}

EjecutorGtk::~EjecutorGtk() {
    // Lo encolado sin empezar se descarta; lo que corre termina por su cuenta.
    for (auto* grupo : {grupo_, transferencias_})
        if (grupo != nullptr)
            g_thread_pool_free(grupo, TRUE, FALSE);
}

bool EjecutorGtk::en_hilo_principal() const {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void EjecutorGtk::en_principal(std::function<void()> fn) {
    // Siempre a la cola, aunque se llame desde el principal: nunca en línea.
    g_idle_add_full(G_PRIORITY_DEFAULT, &correr_una_vez, new Tarea(std::move(fn)), &borrar_tarea);
}

void EjecutorGtk::en_trabajador(std::function<void()> fn) {
    encolar(grupo_, std::move(fn));
}

void EjecutorGtk::en_transferencia(std::function<void()> fn) {
    encolar(transferencias_, std::move(fn));
}

void EjecutorGtk::encolar(GThreadPool* grupo, std::function<void()> fn) {
    auto* tarea = new Tarea(std::move(fn));
    // Counted before the push, because a worker can finish the task and lower the count before the
    // push returns.
    ++pendientes_;
    GError* error = nullptr;
    if (grupo == nullptr || !g_thread_pool_push(grupo, tarea, &error)) {
        --pendientes_;
        registro::error(registro::lib,
                        texto_gerror(error, "no se pudo encolar un trabajo", "sin grupo"));
        delete tarea;
    }
}

void EjecutorGtk::trabajar(gpointer dato, gpointer yo) {
    auto* tarea = static_cast<Tarea*>(dato);
    sin_excepciones(registro::lib, "un trabajador", *tarea);
    delete tarea;
    // Lowered after the delete, so what the closure captured is released before the count drops.
    --static_cast<EjecutorGtk*>(yo)->pendientes_;
}

plataforma::Reloj::Instante RelojGtk::ahora() {
    return std::chrono::steady_clock::now();
}

void RelojGtk::tras(std::chrono::milliseconds plazo, std::function<void()> fn) {
    // A negative delay becomes 0 and one above G_MAXUINT is capped, so the cast to guint cannot
    // wrap round: -5 gives 0.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(plazo.count(), 0, G_MAXUINT);
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), &correr_una_vez,
                       new Tarea(std::move(fn)), &borrar_tarea);
}

} // namespace tinda::gtk
