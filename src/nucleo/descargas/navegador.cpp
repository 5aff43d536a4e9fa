#include "nucleo/descargas/navegador.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/descargas/nombres.hpp"

namespace tinda::descargas {

namespace {

// El último componente, si es un nombre de verdad ("", "." y ".." no lo son).
std::optional<std::string> nombre_simple(const std::filesystem::path& ruta) {
    auto n = ruta.filename().string();
    if (n.empty() || n == "." || n == "..")
        return std::nullopt;
    return n;
}

// Intentos de crear el destino vacío con nombres que otro programa va ocupando a la vez.
constexpr int max_nombres_tomados = 100;

// De toda la aplicación: el límite y los destinos vacíos que se crearon y aún no acabaron.
struct EstadoNavegador {
    LimiteDelNavegador limite;
    std::map<std::filesystem::path, IdentidadArchivo> creados;
};

EstadoNavegador& estado_navegador(plataforma::Aplicacion& app) {
    return *app.estado().obtener_o_crear<EstadoNavegador>();
}

const char* texto_rechazo(DecisionInicio d) {
    switch (d) {
    case DecisionInicio::AjenaSinGesto:
        return "de un marco que no es el principal, sin gesto del usuario";
    case DecisionInicio::DemasiadasALaVez:
        return "demasiadas a la vez";
    case DecisionInicio::DemasiadasPorMinuto:
        return "demasiadas en un minuto";
    case DecisionInicio::Empezar:
        break;
    }
    return "";
}

} // namespace

DecisionInicio LimiteDelNavegador::decidir(const plataforma::HechosNavegacion& hechos,
                                           plataforma::Reloj::Instante ahora) {
    if (hechos.marco != plataforma::Marco::Principal && !hechos.gesto)
        return DecisionInicio::AjenaSinGesto;
    while (!inicios_.empty() && ahora - inicios_.front() >= std::chrono::minutes(1))
        inicios_.pop_front();
    if (en_curso_ >= max_del_navegador_a_la_vez)
        return DecisionInicio::DemasiadasALaVez;
    if (inicios_.size() >= max_del_navegador_por_minuto)
        return DecisionInicio::DemasiadasPorMinuto;
    ++en_curso_;
    inicios_.push_back(ahora);
    return DecisionInicio::Empezar;
}

void LimiteDelNavegador::terminada() {
    if (en_curso_ > 0)
        --en_curso_;
}

bool inicio_descarga_del_navegador(plataforma::Aplicacion& app, const std::string& url,
                                   const plataforma::HechosNavegacion& hechos) {
    const auto d = estado_navegador(app).limite.decidir(hechos, app.reloj().ahora());
    if (d == DecisionInicio::Empezar)
        return true;
    registro::aviso(registro::lib, std::string("descarga rechazada: ") + texto_rechazo(d) + ": " +
                                       url_para_registro(url));
    return false;
}

std::optional<std::filesystem::path> destino_del_navegador(plataforma::Aplicacion& app,
                                                           std::string_view propuesto) {
    auto nombre = nombre_simple(std::filesystem::path(std::string(propuesto)));
    if (!nombre || !es_utf8_valido(*nombre))
        nombre = "descarga";
    auto carpeta = app.carpeta_descargas();
    if (!carpeta) {
        registro::aviso(registro::lib, "sin carpeta de descargas: " + carpeta.error());
        return std::nullopt;
    }
    if (const int e = crear_carpeta(*carpeta); e != 0) {
        registro::aviso(registro::lib, "no se pudo crear la carpeta de descargas: " +
                                           utf8_con_sustitutos(carpeta->string()) + ": " +
                                           std::strerror(e));
        return std::nullopt;
    }
    auto gestor = app.estado().obtener<GestorDescargas>();
    Reservas solo_estas; // sin gestor (pruebas): las de esta llamada
    std::optional<std::filesystem::path> ruta;
    auto soltar = [&] {
        if (ruta && gestor)
            gestor->soltar_destino(*ruta);
    };
    for (int i = 0; i < max_nombres_tomados; ++i) {
        // La reserva anterior se mantiene mientras se elige: así no vuelve a salir el mismo.
        auto anterior = ruta;
        if (gestor)
            ruta = gestor->reservar_destino(*carpeta, *nombre);
        else
            ruta = destino_libre(*carpeta, *nombre, solo_estas);
        if (anterior && gestor)
            gestor->soltar_destino(*anterior);
        if (!ruta) {
            registro::aviso(registro::lib, "descarga sin destino: las reservas están rotas");
            return std::nullopt;
        }
        // El motor, si no puede crear el destino, borra lo que haya en ese nombre: se le da
        // un archivo nuestro, creado aquí sin pisar nada, y él lo sobrescribe.
        auto creado = crear_parcial(*ruta);
        if (creado.fd >= 0) {
            ::close(creado.fd);
            estado_navegador(app).creados[*ruta] = creado.identidad;
            return ruta;
        }
        if (creado.error != EEXIST) {
            registro::aviso(registro::lib,
                            "descarga sin destino: " + utf8_con_sustitutos(ruta->string()) + ": " +
                                std::strerror(creado.error));
            soltar();
            return std::nullopt;
        }
    }
    registro::aviso(registro::lib, "descarga sin destino: los nombres se ocupan a la vez");
    soltar();
    return std::nullopt;
}

void fin_descarga_del_navegador(plataforma::Aplicacion& app, const std::string& url,
                                const std::optional<std::filesystem::path>& ruta, bool ok) {
    auto& estado = estado_navegador(app);
    estado.limite.terminada();
    if (auto it = ruta ? estado.creados.find(*ruta) : estado.creados.end();
        it != estado.creados.end()) {
        // Fallida antes de que el motor tomara el destino (un 404, una cancelación): queda el
        // vacío que se creó. Si el motor ya lo tomó, es otro archivo y lo borra él.
        if (!ok) {
            const auto b = borrar_si_es(it->first, it->second);
            if (b.tipo == Borrado::error)
                registro::aviso(registro::lib,
                                "no se pudo borrar el destino vacío: " + texto_borrado(b));
        }
        if (auto gestor = app.estado().obtener<GestorDescargas>())
            gestor->soltar_destino(it->first);
        estado.creados.erase(it);
    }
    const std::string mostrada = ruta ? "\"" + utf8_con_sustitutos(ruta->string()) + "\"" : "None";
    registro::info(registro::lib,
                   std::string("descarga ") + (ok ? "terminada" : "fallida") + " → " + mostrada);
    std::string nombre;
    if (auto n = ruta ? nombre_simple(*ruta) : std::nullopt) {
        nombre = utf8_con_sustitutos(*n);
    } else if (auto u = Url::analizar(url); u && !u->ruta_opaca()) {
        const auto camino = u->pathname();
        if (!camino.empty() && camino.front() == '/')
            nombre = camino.substr(camino.rfind('/') + 1);
    }
    avisar_descarga(app, nombre, ok);
}

void limpiar_del_navegador_al_salir(plataforma::Aplicacion& app) {
    auto& estado = estado_navegador(app);
    for (const auto& [ruta, identidad] : estado.creados) {
        if (const auto b = borrar_si_es(ruta, identidad); b.tipo == Borrado::error)
            registro::aviso(registro::lib,
                            "no se pudo borrar el destino vacío al salir: " + texto_borrado(b));
    }
    estado.creados.clear();
}

} // namespace tinda::descargas
