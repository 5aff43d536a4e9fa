// Permisos de la página: la tabla de decisión, el archivo de lo recordado y el gestor (una
// pregunta a la vez, lo recordado, los rechazos registrados una vez, la señal de captura).

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "escena.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/menu/menu.hpp"
#include "nucleo/permisos/gestor_permisos.hpp"
#include "nucleo/permisos/textos_permisos.hpp"
#include "permisos_prueba.hpp"

namespace tinda {
namespace {

using permisos::Decision;
using permisos::GestorPermisos;
using permisos::Motivo;
using permisos::Recordado;
using permisos::Recordados;
using plataforma::Marco;
using plataforma::PeticionPermiso;
using plataforma::TipoPermiso;

const Url origen_web = *Url::analizar("http://localhost:5173/");
constexpr const char* documento_web = "http://localhost:5173/chat/1?x=2#y";

PeticionPermiso peticion(TipoPermiso tipo, const std::string& documento = documento_web,
                         Marco marco = Marco::Desconocido,
                         const std::string& ventana = "principal") {
    PeticionPermiso p;
    p.ventana = ventana;
    p.tipo = tipo;
    p.documento = documento;
    p.marco = marco;
    return p;
}

PeticionPermiso pantalla_con_portal() {
    auto p = peticion(TipoPermiso::Pantalla);
    p.hay_portal = true;
    return p;
}

TEST(Permisos, TablaDeDecision) {
    struct Caso {
        TipoPermiso tipo;
        std::string documento;
        Marco marco;
        Recordado recordado;
        bool portal;
        Decision decision;
        Motivo motivo;
    };
    const auto P = Decision::Preguntar;
    const auto S = Decision::Permitir;
    const auto N = Decision::Denegar;
    const std::vector<Caso> casos = {
        // La captura del documento principal del origen web: se pregunta la primera vez.
        {TipoPermiso::Microfono, documento_web, Marco::Desconocido, Recordado::Nada, true, P,
         Motivo::Ninguno},
        {TipoPermiso::Camara, documento_web, Marco::Principal, Recordado::Nada, true, P,
         Motivo::Ninguno},
        {TipoPermiso::MicrofonoYCamara, documento_web, Marco::Principal, Recordado::Nada, true, P,
         Motivo::Ninguno},
        // Lo recordado decide sin preguntar.
        {TipoPermiso::Microfono, documento_web, Marco::Principal, Recordado::Permitir, true, S,
         Motivo::Recordado},
        {TipoPermiso::Camara, documento_web, Marco::Desconocido, Recordado::Denegar, true, N,
         Motivo::Recordado},
        // La pantalla se pregunta siempre, aunque hubiera algo recordado; sin portal, no.
        {TipoPermiso::Pantalla, documento_web, Marco::Principal, Recordado::Permitir, true, P,
         Motivo::Ninguno},
        {TipoPermiso::Pantalla, documento_web, Marco::Principal, Recordado::Nada, false, N,
         Motivo::SinPortal},
        // Un marco ajeno no pide nada, ni con "siempre".
        {TipoPermiso::Microfono, documento_web, Marco::Ajeno, Recordado::Permitir, true, N,
         Motivo::MarcoAjeno},
        {TipoPermiso::Pantalla, documento_web, Marco::Ajeno, Recordado::Nada, true, N,
         Motivo::MarcoAjeno},
        // Otro documento principal: otro puerto, otro esquema, la página de arranque, nada.
        {TipoPermiso::Microfono, "http://localhost:5174/", Marco::Principal, Recordado::Permitir,
         true, N, Motivo::OrigenAjeno},
        {TipoPermiso::Microfono, "https://localhost:5173/", Marco::Principal, Recordado::Nada, true,
         N, Motivo::OrigenAjeno},
        {TipoPermiso::Camara, "tinda-app://localhost/index.html", Marco::Principal, Recordado::Nada,
         true, N, Motivo::OrigenAjeno},
        {TipoPermiso::Pantalla, "", Marco::Principal, Recordado::Nada, true, N,
         Motivo::OrigenAjeno},
        {TipoPermiso::Microfono, "http://localhost:5173.evil/", Marco::Principal, Recordado::Nada,
         true, N, Motivo::OrigenAjeno},
        // Lo que no es captura, nunca: ni del documento principal ni con algo recordado.
        {TipoPermiso::Geolocalizacion, documento_web, Marco::Principal, Recordado::Permitir, true,
         N, Motivo::TipoNoOfrecido},
        {TipoPermiso::Notificaciones, documento_web, Marco::Principal, Recordado::Nada, true, N,
         Motivo::TipoNoOfrecido},
        {TipoPermiso::BloqueoPuntero, documento_web, Marco::Principal, Recordado::Nada, true, N,
         Motivo::TipoNoOfrecido},
        {TipoPermiso::Midi, documento_web, Marco::Principal, Recordado::Nada, true, N,
         Motivo::TipoNoOfrecido},
        {TipoPermiso::InfoDispositivos, documento_web, Marco::Principal, Recordado::Nada, true, N,
         Motivo::TipoNoOfrecido},
        {TipoPermiso::Portapapeles, documento_web, Marco::Principal, Recordado::Nada, true, N,
         Motivo::TipoNoOfrecido},
        {TipoPermiso::Otro, documento_web, Marco::Principal, Recordado::Nada, true, N,
         Motivo::TipoNoOfrecido},
    };
    for (const auto& c : casos) {
        auto p = peticion(c.tipo, c.documento, c.marco);
        p.hay_portal = c.portal;
        const auto v = permisos::decidir_permiso(origen_web, p, c.recordado);
        EXPECT_EQ(v, (permisos::Veredicto{c.decision, c.motivo}))
            << permisos::nombre_tipo(c.tipo) << " desde «" << c.documento << "» marco "
            << static_cast<int>(c.marco) << " recordado " << static_cast<int>(c.recordado);
    }
}

TEST(Permisos, CapturaFalsaSoloEnPruebasContraEstaMaquina) {
    struct Caso {
        const char* origen;
        const char* variable;
        bool encendida;
    };
    for (const auto& c : std::vector<Caso>{{"http://localhost:5173/", "1", true},
                                           {"http://127.0.0.1:8080/", "1", true},
                                           {"http://[::1]/", "1", true},
                                           {"http://localhost:5173/", nullptr, false},
                                           {"http://localhost:5173/", "0", false},
                                           {"http://localhost:5173/", "1 ", false},
                                           {"https://web.tinda.app/", "1", false},
                                           {"https://localhost/", "1", false},
                                           {"http://localhost.tinda.app/", "1", false}})
        EXPECT_EQ(captura_falsa_permitida(*Url::analizar(c.origen), c.variable), c.encendida)
            << c.origen << " " << (c.variable ? c.variable : "(sin variable)");
}

TEST(Permisos, RecordadosPorTipoYDeIdaYVuelta) {
    Recordados r;
    const std::string o = "http://localhost:5173";
    EXPECT_FALSE(r.recordar(o, TipoPermiso::Pantalla, true));
    EXPECT_FALSE(r.recordar(o, TipoPermiso::Geolocalizacion, true));
    EXPECT_TRUE(r.vacio());

    EXPECT_TRUE(r.recordar(o, TipoPermiso::Microfono, true));
    EXPECT_EQ(r.consultar(o, TipoPermiso::Microfono), Recordado::Permitir);
    EXPECT_EQ(r.consultar(o, TipoPermiso::Camara), Recordado::Nada);
    // Los dos a la vez: hace falta tenerlos permitidos los dos; uno denegado basta para no.
    EXPECT_EQ(r.consultar(o, TipoPermiso::MicrofonoYCamara), Recordado::Nada);
    r.recordar(o, TipoPermiso::Camara, false);
    EXPECT_EQ(r.consultar(o, TipoPermiso::MicrofonoYCamara), Recordado::Denegar);
    r.recordar(o, TipoPermiso::MicrofonoYCamara, true);
    EXPECT_EQ(r.consultar(o, TipoPermiso::Camara), Recordado::Permitir);
    EXPECT_EQ(r.consultar(o, TipoPermiso::MicrofonoYCamara), Recordado::Permitir);
    // Por origen, y la pantalla nunca.
    EXPECT_EQ(r.consultar("http://localhost:5174", TipoPermiso::Microfono), Recordado::Nada);
    EXPECT_EQ(r.consultar(o, TipoPermiso::Pantalla), Recordado::Nada);

    auto leido = Recordados::leer(r.escribir());
    ASSERT_TRUE(leido) << leido.error();
    EXPECT_EQ(leido->escribir(), r.escribir());
    EXPECT_EQ(leido->consultar(o, TipoPermiso::MicrofonoYCamara), Recordado::Permitir);
}

TEST(Permisos, ArchivoDanadoEsPreguntarOtraVez) {
    // Cualquier cosa que no sea exactamente lo que escribe el programa: nada recordado.
    const std::vector<std::string> danados = {
        "",
        "{",
        "[]",
        "null",
        R"({"version":2,"recordados":[]})",
        R"({"recordados":[]})",
        R"({"version":1})",
        R"({"version":1,"recordados":{}})",
        R"({"version":1,"recordados":[1]})",
        R"({"version":1,"recordados":[{"origen":"http://localhost:5173","tipo":"pantalla","permitir":true}]})",
        R"({"version":1,"recordados":[{"origen":"http://localhost:5173","tipo":"microfono","permitir":"si"}]})",
        R"({"version":1,"recordados":[{"origen":"http://localhost:5173/","tipo":"microfono","permitir":true}]})",
        R"({"version":1,"recordados":[{"origen":"HTTP://LOCALHOST:5173","tipo":"microfono","permitir":true}]})",
        R"({"version":1,"recordados":[{"origen":"null","tipo":"microfono","permitir":true}]})",
        R"({"version":1,"recordados":[{"origen":"http://localhost:5173","tipo":"microfono"}]})",
        // Una buena y otra mala: todo o nada, no una mitad que concede.
        R"({"version":1,"recordados":[{"origen":"http://localhost:5173","tipo":"microfono","permitir":true},{"origen":"x","tipo":"camara","permitir":true}]})",
        std::string("{\"version\":1,\"recordados\":[],\"x\":\"\xff\"}"),
    };
    for (const auto& t : danados)
        EXPECT_FALSE(Recordados::leer(t)) << t;

    prueba::CarpetaTemporal tmp;
    const auto ruta = tmp.ruta() / "permisos.json";
    {
        std::ofstream f(ruta);
        f << R"({"version":1,"recordados":[{"origen":"http://localhost:5173","tipo":"microfono","permitir":tru)";
    }
    prueba::CapturaRegistro cap;
    EXPECT_TRUE(permisos::cargar_recordados(ruta).vacio());
    ASSERT_EQ(cap.avisos().size(), 1u);
    EXPECT_TRUE(cap.avisos()[0].starts_with("permisos recordados dañados")) << cap.avisos()[0];

    // Un enlace en su lugar no se sigue, y uno enorme no se lee.
    std::filesystem::remove(ruta);
    std::filesystem::create_symlink("/etc/passwd", ruta);
    EXPECT_TRUE(permisos::cargar_recordados(ruta).vacio());
    std::filesystem::remove(ruta);
    {
        std::ofstream f(ruta);
        f << std::string(permisos::tamano_maximo_recordados + 1, ' ');
    }
    EXPECT_TRUE(permisos::cargar_recordados(ruta).vacio());
}

TEST(Permisos, GuardadoSoloDelUsuarioYSinSeguirEnlaces) {
    prueba::CarpetaTemporal tmp;
    prueba::Umask umask(022);
    const auto ruta = tmp.ruta() / "permisos.json";
    Recordados r;
    r.recordar("http://localhost:5173", TipoPermiso::Microfono, true);
    ASSERT_TRUE(permisos::guardar_recordados(ruta, r));
    EXPECT_EQ(prueba::modo(ruta), 0600u);
    // Aunque alguien le hubiera abierto los permisos, al guardar vuelven a ser solo suyos.
    std::filesystem::permissions(ruta, std::filesystem::perms(0644));
    ASSERT_TRUE(permisos::guardar_recordados(ruta, r));
    EXPECT_EQ(prueba::modo(ruta), 0600u);
    // Un enlace en su lugar se sustituye: lo señalado no se toca.
    const auto ajeno = tmp.ruta() / "ajeno";
    ASSERT_TRUE(escribir_archivo_atomico(ajeno, "de otro"));
    std::filesystem::remove(ruta);
    std::filesystem::create_symlink(ajeno, ruta);
    ASSERT_TRUE(permisos::guardar_recordados(ruta, r));
    EXPECT_EQ(leer_archivo(ajeno), "de otro");
    EXPECT_FALSE(std::filesystem::is_symlink(ruta));
    EXPECT_EQ(permisos::cargar_recordados(ruta).consultar("http://localhost:5173",
                                                          TipoPermiso::Microfono),
              Recordado::Permitir);
}

struct EscenaPermisos : prueba::EscenaDe<> {
    std::shared_ptr<GestorPermisos> gestor;
    EscenaPermisos() {
        app.config = tmp.ruta();
        crear_ventana("principal");
        crear_ventana("secundaria");
        nuevo_gestor();
    }
    void nuevo_gestor() {
        gestor = std::make_shared<GestorPermisos>(app, origen_web, Idioma::es,
                                                  permisos::ruta_recordados(app.config));
    }
    // Pide y devuelve dónde quedará la respuesta (nada: aún sin contestar).
    std::shared_ptr<std::optional<bool>> pedir(const PeticionPermiso& p) {
        auto r = std::make_shared<std::optional<bool>>();
        gestor->pedir(p, [r](bool permitir) {
            EXPECT_FALSE(r->has_value()) << "respuesta doble";
            *r = permitir;
        });
        return r;
    }
    void contestar(bool permitir, bool recordar = false) {
        ASSERT_FALSE(app.preguntas_permiso.empty());
        auto q = std::move(app.preguntas_permiso.front());
        app.preguntas_permiso.erase(app.preguntas_permiso.begin());
        q.responder({permitir, recordar});
    }
};

TEST(Permisos, PreguntaNombraElOrigenEnElIdioma) {
    EscenaPermisos e;
    auto r =
        e.pedir(peticion(TipoPermiso::Microfono, documento_web, Marco::Desconocido, "secundaria"));
    ASSERT_EQ(e.app.preguntas_permiso.size(), 1u);
    const auto& q = e.app.preguntas_permiso[0];
    EXPECT_EQ(q.ventana, "secundaria");
    EXPECT_EQ(q.pregunta.texto, "http://localhost:5173 quiere usar tu micrófono.");
    EXPECT_EQ(q.pregunta.permitir, "Permitir");
    EXPECT_EQ(q.pregunta.denegar, "No permitir");
    EXPECT_FALSE(q.pregunta.recordar.empty());
    EXPECT_FALSE(r->has_value());
    e.contestar(false);
    EXPECT_EQ(*r, false);

    // La pantalla, sin casilla de recordar. Y en los cinco idiomas, textos propios.
    const auto pantalla = permisos::pregunta_permiso(Idioma::en, TipoPermiso::Pantalla, "o");
    EXPECT_EQ(pantalla.texto, "o wants to see your screen.");
    EXPECT_TRUE(pantalla.recordar.empty());
    std::set<std::string> textos;
    for (auto i : {Idioma::es, Idioma::en, Idioma::pt, Idioma::fr, Idioma::de}) {
        textos.insert(permisos::pregunta_permiso(i, TipoPermiso::MicrofonoYCamara, "o").texto);
        textos.insert(permisos::texto_olvidar_permisos(i));
    }
    EXPECT_EQ(textos.size(), 10u);
}

TEST(Permisos, UnaPreguntaALaVezYLaRespuestaDecideLasQueEsperan) {
    EscenaPermisos e;
    auto primera = e.pedir(peticion(TipoPermiso::Microfono));
    auto segunda =
        e.pedir(peticion(TipoPermiso::Microfono, documento_web, Marco::Desconocido, "secundaria"));
    auto camara = e.pedir(peticion(TipoPermiso::Camara));
    // Lo que se decide sin preguntar no espera turno.
    auto ajena = e.pedir(peticion(TipoPermiso::Microfono, documento_web, Marco::Ajeno));
    EXPECT_EQ(*ajena, false);
    EXPECT_EQ(e.app.preguntas_permiso.size(), 1u);
    EXPECT_EQ(e.gestor->en_espera(), 2u);

    // "Siempre" para el micrófono: la segunda petición de micrófono ya no pregunta; la de la
    // cámara, sí, cuando le toca.
    e.contestar(true, true);
    EXPECT_EQ(*primera, true);
    EXPECT_EQ(*segunda, true);
    EXPECT_FALSE(camara->has_value());
    ASSERT_EQ(e.app.preguntas_permiso.size(), 1u);
    EXPECT_EQ(e.app.preguntas_permiso[0].pregunta.texto,
              "http://localhost:5173 quiere usar tu cámara.");
    e.contestar(false);
    EXPECT_EQ(*camara, false);
    EXPECT_FALSE(e.gestor->preguntando());

    // La cola tiene tope: lo que no cabe se deniega al momento.
    auto abierta = e.pedir(peticion(TipoPermiso::Camara));
    std::vector<std::shared_ptr<std::optional<bool>>> esperan;
    for (std::size_t i = 0; i <= GestorPermisos::max_en_espera; ++i)
        esperan.push_back(e.pedir(pantalla_con_portal()));
    EXPECT_EQ(*esperan.back(), false);
    EXPECT_FALSE(esperan.front()->has_value());
}

TEST(Permisos, SiempreSobreviveAlReinicioYSeOlvidaDesdeElMenu) {
    EscenaPermisos e;
    auto r = e.pedir(peticion(TipoPermiso::MicrofonoYCamara));
    e.contestar(true, true);
    EXPECT_EQ(*r, true);
    const auto ruta = *permisos::ruta_recordados(e.app.config);
    EXPECT_EQ(prueba::modo(ruta), 0600u);

    // Otro arranque: sin pregunta para micrófono, cámara o los dos; la pantalla, siempre.
    e.nuevo_gestor();
    for (auto t : {TipoPermiso::Microfono, TipoPermiso::Camara, TipoPermiso::MicrofonoYCamara})
        EXPECT_EQ(*e.pedir(peticion(t)), true) << permisos::nombre_tipo(t);
    EXPECT_TRUE(e.app.preguntas_permiso.empty());
    auto pantalla = e.pedir(pantalla_con_portal());
    ASSERT_EQ(e.app.preguntas_permiso.size(), 1u);
    EXPECT_TRUE(e.app.preguntas_permiso[0].pregunta.recordar.empty());
    e.contestar(true, true); // aunque llegara "recordar", la pantalla no se guarda
    EXPECT_EQ(*pantalla, true);
    EXPECT_EQ(e.gestor->recordados().consultar("http://localhost:5173", TipoPermiso::Pantalla),
              Recordado::Nada);

    // El elemento de menú olvida lo recordado, también en el archivo.
    e.app.estado().registrar(e.gestor);
    prueba::CapturaRegistro cap;
    menu::al_elegir_menu(e.app, "app:olvidar-permisos");
    EXPECT_TRUE(cap.avisos().empty());
    EXPECT_FALSE(std::filesystem::exists(ruta));
    auto otra = e.pedir(peticion(TipoPermiso::Microfono));
    EXPECT_EQ(e.app.preguntas_permiso.size(), 1u);
    EXPECT_FALSE(otra->has_value());
    e.nuevo_gestor();
    EXPECT_TRUE(e.gestor->recordados().vacio());
}

TEST(Permisos, RechazosRegistradosUnaVezPorTipo) {
    EscenaPermisos e;
    prueba::CapturaRegistro cap;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*e.pedir(peticion(TipoPermiso::Geolocalizacion)), false);
        EXPECT_EQ(*e.pedir(peticion(TipoPermiso::Notificaciones)), false);
        EXPECT_EQ(*e.pedir(peticion(TipoPermiso::Microfono, documento_web, Marco::Ajeno)), false);
        auto otro = peticion(TipoPermiso::Otro);
        otro.nombre_motor = "WebKitFuturoPermissionRequest";
        EXPECT_EQ(*e.pedir(otro), false);
    }
    EXPECT_TRUE(e.app.preguntas_permiso.empty());
    EXPECT_EQ(cap.avisos(),
              (std::vector<std::string>{
                  "permiso denegado: geolocalizacion: no se ofrece a la página",
                  "permiso denegado: notificaciones: no se ofrece a la página",
                  "permiso denegado: microfono: lo pide un marco que no es el principal",
                  "permiso denegado: otro (WebKitFuturoPermissionRequest): no se ofrece a la "
                  "página"}));
    EXPECT_EQ(cap.lineas().front().objetivo, "tinda_lib::permisos");
}

TEST(Permisos, SenalDeCapturaEnLaVentanaYEnLaBandeja) {
    EscenaPermisos e;
    plataforma::EstadoCaptura c{"principal", true, false, false};
    e.gestor->al_cambiar_captura(c);
    EXPECT_EQ(e.principal()->senal_captura, "● En uso: micrófono");
    EXPECT_EQ(e.app.titulo_bandeja, "Tinda — ● En uso: micrófono");
    e.gestor->al_cambiar_captura({"secundaria", false, true, true});
    EXPECT_EQ(e.app.falsa("secundaria")->senal_captura, "● En uso: cámara, pantalla");
    EXPECT_EQ(e.app.titulo_bandeja, "Tinda — ● En uso: micrófono, cámara, pantalla");
    // Al acabar, se va: de la ventana y de la bandeja.
    e.gestor->al_cambiar_captura({"principal", false, false, false});
    e.gestor->al_cambiar_captura({"secundaria", false, false, false});
    EXPECT_EQ(e.principal()->senal_captura, "");
    EXPECT_EQ(e.app.falsa("secundaria")->senal_captura, "");
    EXPECT_EQ(e.app.titulo_bandeja, "Tinda");
}

} // namespace
} // namespace tinda
