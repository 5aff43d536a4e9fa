#include <gio/gio.h>
#include <gtest/gtest.h>

#include "plataforma_gtk/sistema_gtk.hpp"

namespace tinda::gtk {
namespace {

// Con la base de tipos del sistema, como la usa el abridor: lo que puede ser un programa pide
// confirmación; documentos e imágenes se abren sin más. GIO cuenta todo texto como posible
// guion, así que un .txt también pregunta.
TEST(TiposPrograma, PorNombre) {
    struct Caso {
        const char* nombre;
        bool programa;
    };
    const Caso casos[] = {
        {"instalar.sh", true}, {"lanzador.desktop", true}, {"paquete.deb", true},
        {"paquete.rpm", true}, {"app.AppImage", true},     {"juego.jar", true},
        {"setup.exe", true},   {"setup.msi", true},        {"guion.py", true},
        {"notas.txt", true},   {"informe.pdf", false},     {"foto.png", false},
        {"foto.jpg", false},   {"cancion.mp3", false},     {"video.mp4", false},
    };
    for (const auto& c : casos) {
        g_autofree gchar* tipo = g_content_type_guess(c.nombre, nullptr, 0, nullptr);
        EXPECT_EQ(puede_ser_programa(tipo), c.programa) << c.nombre << " (" << tipo << ")";
    }
}

} // namespace
} // namespace tinda::gtk
