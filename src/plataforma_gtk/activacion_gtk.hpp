#pragma once

// Traer una ventana al frente con el protocolo del escritorio. Wayland solo da el foco a quien
// trae una ficha de xdg_activation (XDG_ACTIVATION_TOKEN); X11 usa el id de arranque
// (DESKTOP_STARTUP_ID, que puede llevar la hora como "_TIME<n>"). La ficha viene con la acción
// del usuario que se atiende (otro lanzamiento, la pulsación de un aviso); el núcleo no la ve:
// la acción se atiende dentro de un FichaEnCurso y presentar() la usa.

#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace tinda::gtk {

// Las fichas con que el escritorio lanzó este proceso.
struct FichasLanzamiento {
    std::optional<std::string> activacion; // XDG_ACTIVATION_TOKEN (Wayland)
    std::optional<std::string> arranque;   // DESKTOP_STARTUP_ID (X11)
};

// Se leen antes de gtk_init, que puede quitar alguna del entorno.
FichasLanzamiento fichas_del_entorno();
// Una ficha vale una vez: ni un programa que lancemos ni un reinicio deben heredarla.
void olvidar_fichas_del_entorno();

// Una GtkApplication que, cuando es la copia remota, pasa sus fichas a la que corre en los
// datos de plataforma de la línea de órdenes ("activation-token", "desktop-startup-id").
GtkApplication* crear_aplicacion(const char* id, GApplicationFlags banderas,
                                 const FichasLanzamiento& fichas);

// La ficha que sirve a esta pantalla entre unos datos de plataforma; nada si no hay o no vale.
std::optional<std::string> ficha_de_plataforma(GVariant* datos);

// Texto que puede ser una ficha: lo que llega de otro proceso se mira antes de usarlo.
bool ficha_valida(const std::string& ficha);

// Mientras vive, lo que se presenta en el hilo principal lo hace con esta ficha.
class FichaEnCurso {
public:
    explicit FichaEnCurso(std::optional<std::string> ficha);
    ~FichaEnCurso();
    FichaEnCurso(const FichaEnCurso&) = delete;
    FichaEnCurso& operator=(const FichaEnCurso&) = delete;

private:
    std::optional<std::string> anterior_;
};

// La del FichaEnCurso más reciente que sigue vivo, o nada.
const std::optional<std::string>& ficha_en_curso();

// Presenta la ventana con la ficha en curso. Sin ficha, si no tiene ya el foco, además pide
// atención (urgencia); quien la enfoca la quita con atendida().
void presentar(GtkWindow* ventana);
void atendida(GtkWindow* ventana);

} // namespace tinda::gtk
