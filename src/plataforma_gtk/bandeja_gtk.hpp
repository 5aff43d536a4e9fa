#pragma once

// La bandeja sobre libayatana-appindicator (StatusNotifierItem): el menú es un GtkMenu que la
// biblioteca publica por com.canonical.dbusmenu. Sin anfitrión de la bandeja en el escritorio
// el icono espera a que aparezca uno; crearlo no falla por eso.

#include <filesystem>
#include <memory>
#include <optional>

#include "nucleo/plataforma/bandeja.hpp"

namespace tinda::gtk {

// Dueña del indicador y del menú, que viven con la aplicación. Solo en el hilo principal.
class BandejaGtk {
public:
    // icono: la ruta de un PNG, o nada.
    static Resultado<std::unique_ptr<BandejaGtk>>
    crear(const plataforma::ConfigBandeja& config,
          const std::optional<std::filesystem::path>& icono);
    ~BandejaGtk();
    BandejaGtk(const BandejaGtk&) = delete;
    BandejaGtk& operator=(const BandejaGtk&) = delete;

    const plataforma::ElementosBandeja& elementos() const { return elementos_; }
    // El título del indicador: la descripción emergente donde el anfitrión la enseña.
    void poner_titulo(const std::string& titulo);

private:
    BandejaGtk() = default;
    void* indicador_ = nullptr; // AppIndicator*; su cabecera no sale de bandeja_gtk.cpp
    void* menu_ = nullptr;      // GtkWidget*
    plataforma::ElementosBandeja elementos_;
};

} // namespace tinda::gtk
