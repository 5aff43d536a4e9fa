#include "plataforma_gtk/avisos_gtk.hpp"

namespace tinda::gtk {

// Aún sin conexión al servicio de avisos: se comporta como un escritorio sin él.
bool AvisosGtk::hay_servicio() { return false; }

Resultado<void> AvisosGtk::publicar(const plataforma::AvisoNativo&) {
    return fallo("sin servicio de avisos");
}

plataforma::EstadoServicioAvisos AvisosGtk::consultar_servicio(std::chrono::milliseconds) {
    return plataforma::EstadoServicioAvisos::SinServicio;
}

void AvisosGtk::al_pulsar(std::function<void(std::optional<std::string>)> manejador) {
    manejador_ = std::move(manejador);
}

} // namespace tinda::gtk
