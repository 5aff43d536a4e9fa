#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "escena.hpp"
#include "linux/inicio_sesion.hpp"
#include "nucleo/bandeja/bandeja.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/contenido_local.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

using plataforma::TipoEntradaMenu;

using prueba::Escena;

TEST(Bandeja, MenuPorIdioma) {
    struct Caso {
        Idioma idioma;
        std::string abrir, al_iniciar, al_dia, salir;
    };
    const std::vector<Caso> casos = {
        {Idioma::en, "Open Tinda", "Open at login", "Tinda 0.4.2 is up to date", "Quit Tinda"},
        {Idioma::es, "Abrir Tinda", "Abrir al iniciar sesión", "Tinda 0.4.2 está al día",
         "Salir de Tinda"},
        {Idioma::de, "Tinda öffnen", "Beim Anmelden öffnen", "Tinda 0.4.2 ist aktuell",
         "Tinda beenden"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.idioma));
        Escena e;
        ASSERT_TRUE(bandeja::construir_bandeja(e.app, c.idioma));
        ASSERT_TRUE(e.app.bandeja);
        const auto& b = *e.app.bandeja;
        EXPECT_EQ(b.id, "tinda");
        EXPECT_EQ(b.titulo, "Tinda");
        ASSERT_TRUE(b.icono_png);
        EXPECT_EQ(*b.icono_png, recurso_local("/icono.png")->datos);
        ASSERT_EQ(b.entradas.size(), 6u);
        struct Esperada {
            TipoEntradaMenu tipo;
            std::string id, texto;
            bool activo;
        };
        const std::vector<Esperada> esperadas = {
            {TipoEntradaMenu::Elemento, "abrir", c.abrir, true},
            {TipoEntradaMenu::Separador, "", "", true},
            {TipoEntradaMenu::Marcable, "al_iniciar", c.al_iniciar, true},
            {TipoEntradaMenu::Elemento, "actualizar", c.al_dia, false},
            {TipoEntradaMenu::Separador, "", "", true},
            {TipoEntradaMenu::Elemento, "salir", c.salir, true},
        };
        for (std::size_t i = 0; i < esperadas.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(b.entradas[i].tipo, esperadas[i].tipo);
            EXPECT_EQ(b.entradas[i].id, esperadas[i].id);
            EXPECT_EQ(b.entradas[i].texto, esperadas[i].texto);
            EXPECT_EQ(b.entradas[i].activo, esperadas[i].activo);
        }
        EXPECT_FALSE(b.entradas[2].marcado);
        // El actualizador encuentra el mismo elemento "actualizar" en el estado compartido.
        auto actualizar = e.app.estado().obtener<plataforma::ElementoActualizar>();
        ASSERT_TRUE(actualizar);
        EXPECT_EQ(actualizar->elemento.get(), e.app.elemento_bandeja("actualizar"));
    }
}

TEST(Bandeja, NoSeCreaDosVecesNiSinPlataforma) {
    Escena e;
    e.entorno.fallos["crear_bandeja"] = "sin bandeja";
    auto r = bandeja::construir_bandeja(e.app, Idioma::es);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin bandeja");
    EXPECT_FALSE(e.app.estado().obtener<plataforma::ElementoActualizar>());
}

// El interruptor de "abrir al iniciar sesión" con la facilidad en memoria: estado previo,
// fallos inyectados y la marca que GTK ya invirtió al pulsar.
TEST(Bandeja, AlIniciarSigueElEstadoReal) {
    struct Caso {
        std::string nombre;
        std::map<std::string, std::string> fallos;
        bool activo_antes;
        bool activo_despues;
        bool marca_despues;
        std::vector<std::string> avisos;
    };
    const std::vector<Caso> casos = {
        {"activo al arrancar: se desactiva y se quita la marca", {}, true, false, false, {}},
        {"inactivo: se activa y se marca", {}, false, true, true, {}},
        {"no se deja activar: la marca enseña el estado real",
         {{"inicio_activar", "sin permiso"}},
         false,
         false,
         false,
         {"no se pudo cambiar «abrir al iniciar sesión»: sin permiso"}},
        {"no se deja desactivar: sigue marcado",
         {{"inicio_desactivar", "ocupado"}},
         true,
         true,
         true,
         {"no se pudo cambiar «abrir al iniciar sesión»: ocupado"}},
        {"no se puede marcar tras cambiar: queda como la dejó GTK",
         {{"poner_marcado", "widget roto"}},
         false,
         true,
         true,
         {"no se pudo marcar el menú: widget roto"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Escena e;
        e.app.inicio_falso.activo = c.activo_antes;
        ASSERT_TRUE(bandeja::construir_bandeja(e.app, Idioma::es));
        auto* marca = e.app.elemento_bandeja("al_iniciar");
        ASSERT_NE(marca, nullptr);
        EXPECT_EQ(marca->marcado, c.activo_antes);
        EXPECT_EQ(e.app.bandeja->entradas[2].marcado, c.activo_antes);
        e.entorno.fallos = c.fallos;
        // GTK invierte la marca del elemento antes de llamar al manejador.
        marca->marcado = !marca->marcado;
        prueba::CapturaRegistro cap;
        e.app.elegir_bandeja("al_iniciar");
        EXPECT_EQ(e.app.inicio_falso.activo, c.activo_despues);
        EXPECT_EQ(marca->marcado, c.marca_despues);
        EXPECT_EQ(cap.avisos(), c.avisos);
        for (const auto& l : cap.lineas())
            EXPECT_EQ(l.objetivo, "tinda_lib::bandeja");
    }
}

TEST(Bandeja, SinPoderLeerElInicioEmpiezaSinMarcaYQuiereActivar) {
    Escena e;
    e.entorno.fallos["inicio_activado"] = "e";
    prueba::CapturaRegistro cap;
    ASSERT_TRUE(bandeja::construir_bandeja(e.app, Idioma::es));
    EXPECT_FALSE(e.app.elemento_bandeja("al_iniciar")->marcado);
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"no se pudo leer «abrir al iniciar sesión»: e"}));
    // Sin respuesta a la consulta, lo que se quiere es activarlo.
    e.app.elegir_bandeja("al_iniciar");
    EXPECT_TRUE(e.app.inicio_falso.activo);
    EXPECT_TRUE(e.app.elemento_bandeja("al_iniciar")->marcado);
}

TEST(Bandeja, OtrosElementos) {
    Escena e;
    plataforma::ConfigVentana c;
    c.etiqueta = "principal";
    ASSERT_TRUE(e.app.crear_ventana(c));
    auto* v = e.app.falsa("principal");
    v->minimizada = true;
    v->es_visible = false;
    ASSERT_TRUE(bandeja::construir_bandeja(e.app, Idioma::es));
    prueba::CapturaRegistro cap;

    e.entorno.diario.clear();
    e.app.elegir_bandeja("abrir");
    EXPECT_EQ(e.entorno.diario,
              (std::vector<std::string>{"desminimizar principal", "mostrar principal",
                                        "enfocar principal"}));

    // Reiniciar no pasa por la salida ordenada; salir sí.
    e.app.elegir_bandeja("actualizar");
    EXPECT_TRUE(e.app.reinicio_pedido);
    EXPECT_FALSE(e.app.salida_pedida);
    // Con un paquete del gestor de paquetes ofrecido, lo abre en el navegador y no reinicia.
    e.app.reinicio_pedido = false;
    const std::string url = "https://descargas.tinda.app/desktop/linux/tinda_0.5.0_amd64.deb";
    auto ofrecido = e.app.estado().obtener<bandeja::PaqueteOfrecido>();
    ASSERT_TRUE(ofrecido);
    ofrecido->poner(url);
    e.app.elegir_bandeja("actualizar");
    EXPECT_EQ(e.app.abiertos_fuera, std::vector<std::string>{url});
    EXPECT_FALSE(e.app.reinicio_pedido);
    e.app.elegir_bandeja("salir");
    EXPECT_TRUE(e.app.salida_pedida);

    // Los identificadores se comparan exactos; lo ajeno solo se registra.
    e.entorno.diario.clear();
    for (const char* id : {"Abrir", "app:recargar", ""})
        e.app.elegir_bandeja(id);
    EXPECT_TRUE(e.entorno.diario.empty());
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{"menú desconocido: Abrir", "menú desconocido: app:recargar",
                                        "menú desconocido: "}));
    for (const auto& l : cap.lineas()) {
        if (l.nivel == "warning") {
            EXPECT_EQ(l.objetivo, "tinda_lib::bandeja");
        }
    }
}

TEST(Bandeja, AbrirSinVentana) {
    Escena e;
    ASSERT_TRUE(bandeja::construir_bandeja(e.app, Idioma::es));
    prueba::CapturaRegistro cap;
    e.app.elegir_bandeja("abrir");
    EXPECT_EQ(cap.avisos(), (std::vector<std::string>{"sin ventana que mostrar"}));
}

// La entrada de autoarranque XDG de verdad, en una carpeta temporal.
struct EscenaXdg {
    prueba::CarpetaTemporal tmp;
    std::filesystem::path autostart = tmp.ruta() / "config" / "autostart";
    std::filesystem::path entrada = autostart / "app.tinda.escritorio.desktop";
    InicioConSesionXdg inicio{entrada, "/opt/Tinda Beta/tinda", "Tinda", "app.tinda.escritorio"};
    // La respuesta de la consulta, que no debe fallar.
    std::string estado() {
        auto r = inicio.activado();
        if (!r)
            return "error: " + r.error();
        return *r ? "activo" : "inactivo";
    }
};

TEST(InicioSesion, ActivarConsultarDesactivar) {
    EscenaXdg e;
    EXPECT_EQ(e.estado(), "inactivo");
    ASSERT_TRUE(e.inicio.activar());
    EXPECT_EQ(leer_archivo(e.entrada), "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Tinda\n"
                                       "Exec=\"/opt/Tinda Beta/tinda\"\n"
                                       "Icon=app.tinda.escritorio\n"
                                       "StartupWMClass=app.tinda.escritorio\n"
                                       "Terminal=false\n"
                                       "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(e.estado(), "activo");
    ASSERT_TRUE(e.inicio.desactivar());
    EXPECT_FALSE(std::filesystem::exists(e.entrada));
    EXPECT_EQ(e.estado(), "inactivo");
    // Desactivar lo que ya no está no es un error.
    EXPECT_TRUE(e.inicio.desactivar());

    // Una entrada que el escritorio marcó como apagada cuenta como desactivada; activar la
    // sustituye.
    ASSERT_TRUE(escribir_archivo_atomico(e.entrada, "[Desktop Entry]\nHidden=true\n"));
    EXPECT_EQ(e.estado(), "inactivo");
    ASSERT_TRUE(e.inicio.activar());
    EXPECT_EQ(e.estado(), "activo");
}

// Lo que no es un archivo normal en el sitio de la entrada: la consulta lo dice en vez de
// quedarse esperando en open() (una FIFO paraba el arranque antes de la ventana), y activar
// deja una entrada buena en su lugar.
TEST(InicioSesion, EntradaQueNoEsUnArchivoNormal) {
    namespace fs = std::filesystem;
    const std::pair<const char*, void (*)(const fs::path&)> casos[] = {
        {"no es un archivo normal",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"ocupa más de 65536 bytes",
         [](const fs::path& p) {
             std::ofstream(p) << "[Desktop Entry]\nExec=tinda\n";
             fs::resize_file(p, 3ull << 30);
         }},
        {"es un enlace simbólico", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& [motivo, preparar] : casos) {
        EscenaXdg e;
        fs::create_directories(e.autostart);
        preparar(e.entrada);
        EXPECT_EQ(e.estado(), "error: no se pudo leer " + e.entrada.string() + ": " + motivo);
        ASSERT_TRUE(e.inicio.activar()) << motivo;
        EXPECT_EQ(e.estado(), "activo") << motivo;
    }
    // Sin la carpeta, o con un archivo en el sitio de la carpeta, no hay inicio con la sesión.
    EscenaXdg e;
    EXPECT_EQ(e.estado(), "inactivo");
    fs::create_directories(e.autostart.parent_path());
    std::ofstream(e.autostart) << "x";
    EXPECT_EQ(e.estado(), "inactivo");
}

TEST(InicioSesion, RutaConPorcientoSeRechaza) {
    prueba::CarpetaTemporal tmp;
    const auto entrada = tmp.ruta() / "autostart" / "x.desktop";
    InicioConSesionXdg inicio(entrada, "/opt/100%/tinda", "Tinda", "x");
    auto r = inicio.activar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "la ruta del programa lleva «%» y la sesión no la lanzaría: "
                         "/opt/100%/tinda");
    EXPECT_FALSE(std::filesystem::exists(entrada));
}

TEST(InicioSesion, EntradaActiva) {
    const std::vector<std::pair<std::string, bool>> casos = {
        {"[Desktop Entry]\nExec=tinda\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        // Solo cuenta el grupo principal, y no los comentarios.
        {"[Desktop Entry]\nExec=tinda\n[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\n#Hidden=true\n", true},
        {"", true},
    };
    for (const auto& [texto, activa] : casos)
        EXPECT_EQ(entrada_activa(texto), activa) << texto;
}

TEST(InicioSesion, ArgumentoExec) {
    // Comillas siempre; '"', '`', '$' y '\' escapados dentro; '%' doblado; y la capa de
    // cadena del archivo dobla las barras.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"/usr/bin/tinda", R"("/usr/bin/tinda")"},
        {"/opt/mi app/tinda", R"("/opt/mi app/tinda")"},
        {"/opt/a\"b$c`d/tinda", R"("/opt/a\\"b\\$c\\`d/tinda")"},
        {"/opt/a\\b/tinda", R"("/opt/a\\\\b/tinda")"},
        {"/opt/100%/tinda", R"("/opt/100%%/tinda")"},
        {"/opt/a\nb/tinda", R"("/opt/a\nb/tinda")"},
    };
    for (const auto& [ruta, exec] : casos)
        EXPECT_EQ(argumento_exec(ruta), exec) << ruta;
}

TEST(InicioSesion, RutaDeLaEntrada) {
    auto entorno = [](std::map<std::string, std::string> m) {
        return [m](const char* n) -> std::optional<std::string> {
            auto it = m.find(n);
            return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    };
    EXPECT_EQ(ruta_autoarranque(entorno({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}}), "x.y"),
              std::filesystem::path("/c/autostart/x.y.desktop"));
    // Una variable XDG relativa no vale.
    EXPECT_EQ(ruta_autoarranque(entorno({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "c"}}), "x.y"),
              std::filesystem::path("/home/u/.config/autostart/x.y.desktop"));
}

// Una carpeta de autoarranque donde no se puede escribir (aquí un archivo en su sitio, que
// también vale para root): el aviso y la marca con el estado real.
TEST(InicioSesion, CarpetaQueNoSePuedeEscribir) {
    EscenaXdg e;
    std::filesystem::create_directories(e.autostart.parent_path());
    std::ofstream(e.autostart) << "no soy una carpeta";
    Escena b;
    b.app.inicio = &e.inicio;
    ASSERT_TRUE(bandeja::construir_bandeja(b.app, Idioma::es));
    auto* marca = b.app.elemento_bandeja("al_iniciar");
    EXPECT_FALSE(marca->marcado);
    marca->marcado = true; // lo que GTK ya hizo al pulsar
    prueba::CapturaRegistro cap;
    b.app.elegir_bandeja("al_iniciar");
    EXPECT_FALSE(marca->marcado);
    ASSERT_EQ(cap.avisos().size(), 1u);
    EXPECT_EQ(cap.avisos()[0].rfind(
                  "no se pudo cambiar «abrir al iniciar sesión»: " + e.entrada.string() + ": ", 0),
              0u)
        << cap.avisos()[0];
    EXPECT_TRUE(std::filesystem::is_regular_file(e.autostart));
}

} // namespace
} // namespace tinda
