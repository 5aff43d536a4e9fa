// La entrada de autoarranque tal como la lanza GLib (lo que hacen los gestores de sesión):
// un programa en una ruta con caracteres que el formato .desktop obliga a escapar se ejecuta.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "carpeta_temporal.hpp"
#include "nucleo/aplicacion/inicio_sesion.hpp"
#include "nucleo/comun/archivos.hpp"

namespace tinda {
namespace {

TEST(InicioSesionGlib, LaEntradaLanzaElPrograma) {
    for (const std::string carpeta : {"normal", "con espacio", "a\"b$c`d\\e'g;h&i", "x\ny"}) {
        SCOPED_TRACE(carpeta);
        prueba::CarpetaTemporal tmp;
        const auto programa = tmp.ruta() / carpeta / "tinda";
        const auto marca = tmp.ruta() / "lanzado";
        std::filesystem::create_directories(programa.parent_path());
        // Anota sus argumentos (no debe recibir ninguno) con nombre temporal y rename: la
        // prueba nunca ve la marca creada pero aún vacía.
        ASSERT_TRUE(escribir_archivo_atomico(
            programa, "#!/bin/sh\necho \"$#\" > '" + marca.string() + ".tmp' && mv '" +
                          marca.string() + ".tmp' '" + marca.string() + "'\n"));
        std::filesystem::permissions(programa, std::filesystem::perms::owner_all);

        const auto entrada = tmp.ruta() / "autostart" / "app.tinda.escritorio.desktop";
        InicioConSesionXdg inicio(entrada, programa, "Tinda", "app.tinda.escritorio");
        ASSERT_TRUE(inicio.activar());

        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entrada.c_str());
        ASSERT_NE(info, nullptr);
        GError* error = nullptr;
        const gboolean ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(ok) << (error != nullptr ? error->message : "");
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!leer_archivo(marca) && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(leer_archivo(marca), "0\n");
    }
}

} // namespace
} // namespace tinda
