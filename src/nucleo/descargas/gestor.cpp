#include "nucleo/descargas/gestor.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "nucleo/aplicacion/acceso.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/puente/eventos.hpp"

namespace tinda::descargas {

using json = nlohmann::ordered_json;
using plataforma::Aplicacion;

namespace {

// Busca la primera con ese id, comparando el texto entero.
Descarga* buscar(std::vector<Descarga>& lista, std::string_view id) {
    for (auto& d : lista)
        if (d.vista.id == id)
            return &d;
    return nullptr;
}

} // namespace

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

GestorDescargas::GestorDescargas(Aplicacion& app, std::shared_ptr<ClienteHttp> c)
    : cliente(std::move(c)), inicio(app.reloj().ahora()),
      enfoque([](Aplicacion& a) -> Resultado<bool> {
          auto* v = a.ventana(ventana_principal);
          if (v == nullptr)
              return fallo("sin ventana principal");
          return v->tiene_foco();
      }) {}

Resultado<std::string> agregar(GestorDescargas& g, Aplicacion& app, const std::string& url,
                               std::string_view nombre, const std::string& archivo,
                               std::optional<std::uint64_t> total,
                               std::optional<std::string> miniatura) {
    const std::uint64_t n = g.siguiente.fetch_add(1) + 1;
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
        auto l = g.lista.bloquear();
        if (l.roto())
            return fallo("lista_bloqueada");
        try {
            l->push_back(std::move(d));
        } catch (...) {
            l.romper();
            throw;
        }
    }
    difundir(g, app, std::nullopt, true, id);
    lanzar_pendientes(g, app);
    return id;
}

Resultado<void> cancelar(GestorDescargas& g, Aplicacion& app, std::string_view id) {
    {
        auto l = g.lista.bloquear();
        if (l.roto())
            return fallo("lista_bloqueada");
        auto* d = buscar(*l, id);
        if (d == nullptr)
            return fallo("no_encontrada");
        if (d->vista.estado == EstadoDescarga::en_cola)
            d->vista.estado = EstadoDescarga::cancelada;
        else if (d->vista.estado == EstadoDescarga::descargando)
            d->cancelar->store(true);
        else
            return fallo("estado_no_valido");
    }
    difundir(g, app, std::string(id), true, std::nullopt);
    return {};
}

Resultado<void> reintentar(GestorDescargas& g, Aplicacion& app, std::string_view id,
                           const std::string& url) {
    {
        auto l = g.lista.bloquear();
        if (l.roto())
            return fallo("lista_bloqueada");
        auto* d = buscar(*l, id);
        if (d == nullptr)
            return fallo("no_encontrada");
        if (d->vista.estado != EstadoDescarga::fallida &&
            d->vista.estado != EstadoDescarga::cancelada)
            return fallo("estado_no_valido");
        d->vista.estado = EstadoDescarga::en_cola;
        d->vista.motivo.reset();
        d->vista.recibidos = 0;
        d->url = url;
        d->ruta.reset();
        d->cancelar = std::make_shared<std::atomic<bool>>(false);
    }
    difundir(g, app, std::string(id), true, std::nullopt);
    lanzar_pendientes(g, app);
    return {};
}

Resultado<void> quitar(GestorDescargas& g, Aplicacion& app, std::string_view id) {
    {
        auto l = g.lista.bloquear();
        if (l.roto())
            return fallo("lista_bloqueada");
        auto* d = buscar(*l, id);
        if (d == nullptr)
            return fallo("no_encontrada");
        if (d->vista.estado == EstadoDescarga::en_cola ||
            d->vista.estado == EstadoDescarga::descargando)
            return fallo("estado_no_valido");
        std::erase_if(*l, [&](const Descarga& x) { return x.vista.id == id; });
    }
    difundir(g, app, std::nullopt, true, std::nullopt);
    return {};
}

Resultado<void> limpiar(GestorDescargas& g, Aplicacion& app) {
    {
        auto l = g.lista.bloquear();
        if (l.roto())
            return fallo("lista_bloqueada");
        std::erase_if(*l, [](const Descarga& x) {
            return x.vista.estado != EstadoDescarga::en_cola &&
                   x.vista.estado != EstadoDescarga::descargando;
        });
    }
    difundir(g, app, std::nullopt, true, std::nullopt);
    return {};
}

std::vector<DescargaVista> vistas(GestorDescargas& g) {
    std::vector<std::pair<std::uint64_t, DescargaVista>> copia;
    {
        auto l = g.lista.bloquear();
        if (l.roto())
            return {};
        try {
            copia.reserve(l->size());
            for (const auto& d : *l)
                copia.emplace_back(d.orden, d.vista);
        } catch (...) {
            l.romper();
            throw;
        }
    }
    std::stable_sort(copia.begin(), copia.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<DescargaVista> r;
    r.reserve(copia.size());
    for (auto& [orden, v] : copia)
        r.push_back(std::move(v));
    return r;
}

Resultado<std::filesystem::path> ruta_completada(GestorDescargas& g, std::string_view id) {
    auto l = g.lista.bloquear();
    if (l.roto())
        return fallo("lista_bloqueada");
    auto* d = buscar(*l, id);
    if (d == nullptr)
        return fallo("no_encontrada");
    if (d->vista.estado != EstadoDescarga::completada)
        return fallo("estado_no_valido");
    struct stat st {};
    if (!d->ruta || ::stat(d->ruta->c_str(), &st) != 0)
        return fallo("no_existe");
    return *d->ruta;
}

void difundir(GestorDescargas& g, Aplicacion& app, const std::optional<std::string>& clave,
              bool forzar, const std::optional<std::string>& nueva) {
    if (clave) {
        const auto transcurrido = app.reloj().ahora() - g.inicio;
        const std::int64_t ahora = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(transcurrido).count());
        auto u = g.ultimos_avisos.bloquear();
        if (!u.roto()) {
            auto it = u->find(*clave);
            if (it != u->end() && !forzar &&
                std::max<std::int64_t>(0, ahora - it->second) < intervalo_progreso_ms)
                return;
            (*u)[*clave] = ahora;
        }
    }
    // Con mil descargas el árbol JSON cuesta más que el texto: se escribe directamente.
    if (auto r = puente::emitir_texto(app, puente::Evento::Descargas,
                                      carga_descargas(vistas(g), nueva));
        !r)
        registro::aviso(registro::descargas_gestor,
                        "no se pudo difundir la lista de descargas: " + r.error());
}

void limpiar_parciales_al_salir(GestorDescargas& g) {
    auto l = g.lista.bloquear();
    if (l.roto())
        return;
    for (auto& d : *l) {
        if (d.vista.estado != EstadoDescarga::descargando)
            continue;
        d.cancelar->store(true);
        if (!d.ruta)
            continue;
        std::error_code ec;
        if (!std::filesystem::remove(ruta_parcial(*d.ruta), ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec)
            registro::aviso(registro::descargas_gestor,
                            "no se pudo borrar un parcial al salir: " + ec.message());
    }
}

} // namespace tinda::descargas
