// La entrada de autoarranque tal como la lanza GLib (lo que hacen los gestores de sesión):
// un programa en una ruta con caracteres que el formato .desktop obliga a escapar se ejecuta.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "carpeta_temporal.hpp"
#include "linux/inicio_sesion.hpp"
#include "nucleo/comun/archivos.hpp"
#include "plataforma_gtk/guardas_gtk.hpp"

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

        g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(entrada.c_str());
        ASSERT_NE(info, nullptr);
        g_autoptr(GError) error = nullptr;
        const gboolean ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        ASSERT_TRUE(ok) << gtk::texto_gerror(error, {}, "");
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!leer_archivo(marca) && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(leer_archivo(marca), "0\n");
    }
}

// Corre un programa sin shell (las rutas de prueba llevan de todo) con el entorno dado.
struct Salida {
    int estado = -1;
    std::string error;
};
Salida correr(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    g_auto(GStrv) entorno = g_get_environ();
    for (const auto& [k, v] : env)
        entorno = g_environ_setenv(entorno, k.c_str(), v.c_str(), TRUE);
    g_autofree gchar* err = nullptr;
    gint estado = -1;
    GError* error = nullptr;
    Salida s;
    const auto banderas =
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL);
    if (g_spawn_sync(nullptr, args.data(), entorno, banderas, nullptr, nullptr, nullptr, &err,
                     &estado, &error)) {
        s.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
        s.error = err != nullptr ? err : "";
    } else {
        s.error = gtk::texto_gerror(error);
    }
    return s;
}

void al_lanzar(GDesktopAppInfo*, GPid pid, gpointer dato) {
    *static_cast<GPid*>(dato) = pid;
}

// instalar_escritorio.sh para ese programa, con la carpeta temporal como HOME y XDG.
Salida instalar_lanzador(const prueba::CarpetaTemporal& tmp,
                         const std::filesystem::path& programa) {
    return correr({"bash", TINDA_INSTALAR_ESCRITORIO, programa.string()},
                  {{"HOME", tmp.ruta().string()},
                   {"XDG_DATA_HOME", (tmp.ruta() / "datos").string()},
                   {"XDG_CONFIG_HOME", (tmp.ruta() / "config").string()},
                   {"TINDA_LANZADOR", TINDA_LANZADOR}});
}

// El lanzador que registra instalar_escritorio.sh, tal como lo usan el menú y xdg-open: válido
// para desktop-file-validate y lanzado por GLib con un enlace, con rutas de todo tipo.
TEST(LanzadorGlib, ElGuionEscribeUnLanzadorQueGlibLanzaConElEnlace) {
    const std::string enlace = "tinda://t/a?b=1&c=%41";
    for (const std::string carpeta :
         {"A&B", "a\"b", "c$HOME`id`", "d\\e\\\\f", "x\ny", "con espacio 'y';z", "ñandú"}) {
        SCOPED_TRACE(carpeta);
        prueba::CarpetaTemporal tmp;
        const auto programa = tmp.ruta() / "opt" / carpeta / "tinda";
        const auto marca = tmp.ruta() / "argumentos";
        std::filesystem::create_directories(programa.parent_path());
        ASSERT_TRUE(escribir_archivo_atomico(
            programa, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + marca.string() + "'\n"));
        std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
        const auto datos = tmp.ruta() / "datos";
        const auto r = instalar_lanzador(tmp, programa);
        ASSERT_EQ(r.estado, 0) << r.error;
        const auto lanzador = datos / "applications" / "app.tinda.escritorio.desktop";
        const auto valida = correr({"desktop-file-validate", lanzador.string()}, {});
        EXPECT_EQ(valida.estado, 0) << valida.error;

        g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(lanzador.c_str());
        ASSERT_NE(info, nullptr);
        g_autoptr(GList) uris = g_list_append(nullptr, const_cast<char*>(enlace.c_str()));
        GPid pid = 0;
        g_autoptr(GError) error = nullptr;
        const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
            info, uris, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &al_lanzar, &pid,
            &error);
        ASSERT_TRUE(ok) << gtk::texto_gerror(error, {}, "");
        ASSERT_GT(pid, 0);
        int estado = 0;
        ASSERT_EQ(waitpid(pid, &estado, 0), pid);
        g_spawn_close_pid(pid);
        EXPECT_EQ(leer_archivo(marca), "1\n" + enlace + "\n");
    }
}

TEST(LanzadorGlib, UnaRutaQueLaSesionNoLanzariaSeRechazaSinEscribirNada) {
    for (const std::string carpeta : {"100%", "a%ub", "\xff\xfe"}) {
        SCOPED_TRACE(carpeta);
        prueba::CarpetaTemporal tmp;
        const auto programa = tmp.ruta() / "opt" / carpeta / "tinda";
        std::filesystem::create_directories(programa.parent_path());
        ASSERT_TRUE(escribir_archivo_atomico(programa, "#!/bin/sh\n"));
        std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
        const auto datos = tmp.ruta() / "datos";
        const auto r = instalar_lanzador(tmp, programa);
        EXPECT_NE(r.estado, 0);
        EXPECT_NE(r.error.find("la ruta del programa"), std::string::npos) << r.error;
        EXPECT_FALSE(
            std::filesystem::exists(datos / "applications" / "app.tinda.escritorio.desktop"));
    }
}

} // namespace
} // namespace tinda
