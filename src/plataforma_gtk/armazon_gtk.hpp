#pragma once

// El armazón GTK: una GtkApplication con el identificador del paquete que maneja ella misma
// la línea de órdenes (la de un segundo arranque llega entera a la instancia primaria).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "nucleo/plataforma/armazon.hpp"
#include "plataforma_gtk/activacion_gtk.hpp"
#include "plataforma_gtk/aplicacion_gtk.hpp"

namespace tinda::gtk {

class ArmazonGtk : public plataforma::Armazon {
public:
    ArmazonGtk(int argc, char** argv);
    ~ArmazonGtk() override;
    ArmazonGtk(const ArmazonGtk&) = delete;
    ArmazonGtk& operator=(const ArmazonGtk&) = delete;

    void registrar_instancia_unica(plataforma::SegundaInstancia al_segundo_arranque) override;
    void registrar_inicio_con_sesion() override;
    void registrar_comandos(plataforma::ManejadorComandos manejador) override;
    void registrar_preparacion(plataforma::Preparacion preparar) override;

    Resultado<void> construir() override;
    int ejecutar(plataforma::ManejadorEventosApp al_evento) override;

private:
    static gint al_recibir_ordenes(GApplication*, GApplicationCommandLine* linea, gpointer yo);
    static gboolean al_recibir_senal(gpointer yo);
    gint primera_linea(std::vector<std::string> argumentos);
    void segunda_linea(std::vector<std::string> argumentos, std::string carpeta);
    void terminar(int estado);
    Resultado<void> tomar_cerrojo_sin_bus();

    std::vector<std::string> argv_;
    std::filesystem::path ejecutable_; // leído al arrancar, antes de cualquier actualización
    FichasLanzamiento fichas_;         // las del entorno, antes de que GTK las toque
    std::unique_ptr<plataforma::InicioConSesion> inicio_;
    plataforma::ManejadorComandos comandos_;
    GtkApplication* app_ = nullptr;
    std::unique_ptr<AplicacionGtk> aplicacion_;
    plataforma::SegundaInstancia al_segundo_arranque_;
    plataforma::Preparacion preparar_;
    plataforma::ManejadorEventosApp al_evento_;
    bool preparada_ = false;
    int estado_salida_ = 0;
    int cerrojo_ = -1; // instancia única cuando no hay bus de sesión; vive con el proceso
};

} // namespace tinda::gtk
