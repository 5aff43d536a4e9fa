#pragma once

// Los permisos de la página durante la vida del programa: decide cada petición con la tabla,
// pregunta al usuario de una en una (las demás esperan su turno), guarda lo que pide recordar,
// registra cada rechazo una vez por motivo y tipo, y enseña la señal de captura en el título
// de la ventana que captura y en el de la bandeja. Solo en el hilo principal.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/permisos/decision.hpp"
#include "nucleo/permisos/recordados.hpp"
#include "nucleo/plataforma/aplicacion.hpp"

namespace tinda::permisos {

class GestorPermisos : public std::enable_shared_from_this<GestorPermisos> {
public:
    GestorPermisos(plataforma::Aplicacion& app, Url origen_web, Idioma idioma,
                   std::optional<std::filesystem::path> ruta);

    // La respuesta llega una vez, ahora o cuando el usuario conteste.
    void pedir(const plataforma::PeticionPermiso& peticion, std::function<void(bool)> respuesta);
    void al_cambiar_captura(const plataforma::EstadoCaptura& estado);
    // Olvida todo lo recordado (el archivo incluido): se vuelve a preguntar.
    void olvidar();

    const Recordados& recordados() const { return recordados_; }
    bool preguntando() const { return abierta_; }
    std::size_t en_espera() const { return cola_.size(); }

    static constexpr std::size_t max_en_espera = 8;

private:
    struct Pendiente {
        plataforma::PeticionPermiso peticion;
        std::function<void(bool)> respuesta;
    };
    void atender(Pendiente p);
    void preguntar(Pendiente p);
    void al_contestar(Pendiente p, plataforma::RespuestaPermiso r);
    void siguiente();
    void registrar_rechazo(const plataforma::PeticionPermiso& p, Motivo motivo);
    void poner_senales();

    plataforma::Aplicacion& app_;
    Url origen_web_;
    std::string origen_;
    Idioma idioma_;
    std::optional<std::filesystem::path> ruta_;
    Recordados recordados_;
    bool abierta_ = false;
    std::deque<Pendiente> cola_;
    std::set<std::string> registrados_;                         // motivo + tipo ya registrados
    std::map<std::string, plataforma::EstadoCaptura> capturas_; // por ventana
};

} // namespace tinda::permisos
