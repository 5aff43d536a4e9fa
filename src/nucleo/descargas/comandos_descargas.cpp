/*
 * Turns the page's download requests into calls on the shared GestorDescargas and folds the
 * outcome into JSON or an error code. Starting and retrying validate the address before looking
 * for the manager, so a bad one is reported even when there is no manager. The manager is fetched
 * from the application state on each call and not kept between calls. Opening and showing share
 * one route: find the finished file, then run the platform operation on it. The confirmed opening
 * puts a question to the user in front of that route and answers through a callback.
 */
#include "nucleo/descargas/comandos_descargas.hpp"

#include "nucleo/comun/registro.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/puente/argumentos.hpp"
#include "nucleo/puente/contrato.hpp"

namespace tinda::descargas {

using json = nlohmann::ordered_json;
using plataforma::Aplicacion;

namespace {

// Sin gestor registrado (la preparación no llegó al paso 5) no hay lista que usar.
Resultado<std::shared_ptr<GestorDescargas>> gestor(Aplicacion& app) {
    auto g = app.estado().obtener<GestorDescargas>();
    if (!g)
        return fallo(puente::error_pagina::lista_bloqueada);
    return g;
}

// Success becomes JSON null, so commands without a result still answer with a value; the error
// passes through unchanged.
Resultado<json> nulo(const Resultado<void>& r) {
    if (!r)
        return fallo(r.error());
    return json(nullptr);
}

} // namespace

Resultado<json> tinda_descarga_iniciar(Aplicacion& app, const std::string& url,
                                       const std::string& nombre, const std::string& archivo,
                                       std::optional<std::uint64_t> total,
                                       const std::optional<std::string>& miniatura) {
    auto u = puente::url_valida(url);
    if (!u)
        return fallo(std::string(puente::codigo(u.error())));
    // The thumbnail is only checked and goes on as received, while the download address is passed
    // on in the form href() gives.
    if (miniatura)
        if (auto m = puente::url_valida(*miniatura); !m)
            return fallo(std::string(puente::codigo(m.error())));
    auto g = gestor(app);
    if (!g)
        return fallo(g.error());
    auto id = (*g)->agregar(app, u->href(), nombre, archivo, total, miniatura);
    if (!id)
        return fallo(id.error());
    return json{{"id", *id}};
}

Resultado<json> tinda_descarga_cancelar(Aplicacion& app, const std::string& id) {
    auto g = gestor(app);
    if (!g)
        return fallo(g.error());
    return nulo((*g)->cancelar(app, id));
}

Resultado<json> tinda_descarga_reintentar(Aplicacion& app, const std::string& id,
                                          const std::string& url) {
    auto u = puente::url_valida(url);
    if (!u)
        return fallo(std::string(puente::codigo(u.error())));
    auto g = gestor(app);
    if (!g)
        return fallo(g.error());
    return nulo((*g)->reintentar(app, id, u->href()));
}

Resultado<json> tinda_descarga_quitar(Aplicacion& app, const std::string& id) {
    auto g = gestor(app);
    if (!g)
        return fallo(g.error());
    return nulo((*g)->quitar(app, id));
}

Resultado<json> tinda_descargas_limpiar(Aplicacion& app) {
    auto g = gestor(app);
    if (!g)
        return fallo(g.error());
    return nulo((*g)->limpiar(app));
}

Resultado<json> tinda_descargas_lista(Aplicacion& app) {
    // Unlike in the other commands, a missing manager is not an error here: the page gets an empty
    // array.
    json r = json::array();
    if (auto g = app.estado().obtener<GestorDescargas>())
        for (const auto& v : g->vistas())
            r.push_back(a_json(v));
    return r;
}

namespace {

// Abrir y mostrar: el mismo camino hasta el archivo terminado, otra operación al final.
Resultado<json>
con_archivo_terminado(Aplicacion& app, const std::string& id, std::string_view verbo,
                      Resultado<void> (Aplicacion::*operacion)(const std::filesystem::path&)) {
    auto g = gestor(app);
    if (!g)
        return fallo(g.error());
    auto ruta = (*g)->ruta_completada(id);
    if (!ruta)
        return fallo(ruta.error());
    // The detailed message stays in the log; the page gets no_se_abrio whatever the operation's
    // reason.
    if (auto r = (app.*operacion)(*ruta); !r) {
        registro::aviso(registro::lib, "no se pudo " + std::string(verbo) + " la descarga " + id +
                                           ": " + r.error());
        return fallo(puente::error_pagina::no_se_abrio);
    }
    return json(nullptr);
}

} // namespace

Resultado<json> tinda_descarga_abrir(Aplicacion& app, const std::string& id) {
    return con_archivo_terminado(app, id, "abrir", &Aplicacion::abrir_archivo);
}

void tinda_descarga_abrir_confirmada(Aplicacion& app, const std::string& id,
                                     std::function<void(Resultado<json>)> terminar) {
    // Sin archivo terminado, el comando de siempre da su propio código de error.
    auto gestor = app.estado().obtener<GestorDescargas>();
    auto ruta =
        gestor ? gestor->ruta_completada(id)
               : Resultado<std::filesystem::path>(fallo(puente::error_pagina::lista_bloqueada));
    if (!ruta)
        return terminar(tinda_descarga_abrir(app, id));
    // id is copied in case the answer arrives after this function has returned. app is held by
    // reference and has to outlive the question.
    app.confirmar_apertura(*ruta, [&app, id, terminar = std::move(terminar)](bool abrir) {
        // The whole route runs again after the yes, so a download removed or a file deleted while
        // the question was open gives its own error code.
        if (abrir)
            return terminar(tinda_descarga_abrir(app, id));
        registro::aviso(registro::lib,
                        "no se pudo abrir la descarga " + id + ": el usuario no quiso abrirla");
        terminar(fallo(puente::error_pagina::no_se_abrio));
    });
}

Resultado<json> tinda_descarga_mostrar(Aplicacion& app, const std::string& id) {
    return con_archivo_terminado(app, id, "mostrar", &Aplicacion::mostrar_archivo);
}

} // namespace tinda::descargas
