#include <fstream>

#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "cliente_guionado.hpp"
#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/aplicacion/ciclo.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/puente/acceso.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/estado_ventanas.hpp"
#include "nucleo/ventana/principal.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda::aplicacion {
namespace {

using plataforma::EventoApp;

using Escena = prueba::EscenaArmazon;

TEST(Ciclo, ArrancarEnOrden) {
    Escena e;
    EXPECT_EQ(arrancar(e.armazon, falsa::fabrica_sin_red()), 0);
    const std::vector<std::string> esperado = {"registrar_instancia_unica",
                                               "registrar_inicio_con_sesion",
                                               "registrar_comandos",
                                               "registrar_preparacion",
                                               "construir",
                                               "ejecutar"};
    EXPECT_EQ(std::vector<std::string>(e.entorno.diario.begin(), e.entorno.diario.begin() + 6),
              esperado);
}

// El cliente de las descargas sale de la fábrica que recibe arrancar; sin fábrica no se
// prepara.
TEST(Ciclo, ElClienteHttpSaleDeLaFabricaDeArrancar) {
    Escena e(false);
    int creados = 0;
    auto fabrica = [&creados,
                    sin_red = falsa::fabrica_sin_red()](const plataforma::OpcionesHttp& o) {
        ++creados;
        EXPECT_FALSE(o.solo_https);
        EXPECT_FALSE(o.tamano_maximo);
        return sin_red(o);
    };
    EXPECT_EQ(arrancar(e.armazon, fabrica), 0);
    EXPECT_EQ(creados, 1);
    EXPECT_NE(e.app.estado().obtener<descargas::GestorDescargas>(), nullptr);
    // Los clientes de la fábrica que queda registrada no se dejan usar en el hilo principal.
    auto cliente = (*e.app.estado().obtener<plataforma::FabricaClienteHttp>())({});
    ASSERT_TRUE(cliente);
    prueba::ReceptorNulo receptor;
    (void)(*cliente)->obtener("https://x.test/", receptor);
    EXPECT_EQ(e.app.ejecutor_.tomar_violaciones(),
              std::vector<std::string>{"bloquea el hilo principal: obtener"});

    Escena sin(false);
    auto r = preparar(sin.app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin fábrica de clientes HTTP");
}

// El esquema propio del backend solo traduce: lo que decide cada orden es lo que arrancar le
// entrega, ya con la tabla de comandos y las reglas de acceso de la preparación.
TEST(Ciclo, ArrancarEntregaLasOrdenesAlPuente) {
    Escena e;
    ASSERT_EQ(arrancar(e.armazon, falsa::fabrica_sin_red()), 0);
    const auto& comandos = e.armazon.comandos;
    ASSERT_TRUE(comandos.rechazo_previo && comandos.atender);
    const std::string origen =
        Url::analizar(std::string(origen_web_compilado()))->origen().serializar();

    plataforma::Peticion version{"POST", origen, "/tinda_version", "principal", "{}"};
    EXPECT_EQ(comandos.rechazo_previo(e.app, version), std::nullopt);
    std::optional<plataforma::Respuesta> r;
    comandos.atender(e.app, version, [&](plataforma::Respuesta x) { r = std::move(x); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(r->permitir_origen, origen);

    plataforma::Peticion ajena{"POST", "https://ajeno.example", "/tinda_version", "principal",
                               "{}"};
    auto negativa = comandos.rechazo_previo(e.app, ajena);
    ASSERT_TRUE(negativa);
    EXPECT_EQ(negativa->estado, 403);
    EXPECT_EQ(negativa->permitir_origen, std::nullopt);
}

TEST(Ciclo, ConstruirFallaEsFatal) {
    Escena e;
    e.entorno.fallos["construir"] = "sin pantalla";
    EXPECT_EXIT(arrancar(e.armazon, falsa::fabrica_sin_red()), testing::ExitedWithCode(1),
                "error al arrancar Tinda: sin pantalla");
}

TEST(Ciclo, PrepararEnOrden) {
    Escena e;
    ajustes::Ajustes guardados;
    guardados.zoom = 1.5;
    ASSERT_TRUE(ajustes::guardar_ajustes(*e.app.config / "ajustes.json", guardados));
    e.app.falsa("principal");
    e.app.idiomas = {"fr-CA"};
    ASSERT_TRUE(preparar(e.app));
    EXPECT_EQ(e.entorno.diario,
              (std::vector<std::string>{
                  "carpeta_registros",     // 1
                  "carpeta_configuracion", // 3
                  "enlaces_de_arranque",   // 8
                  "idiomas_preferidos",
                  "carpeta_configuracion", // los permisos recordados, antes de la vista
                  "crear_ventana principal tinda-app://localhost/index.html", // 9
                  "carpeta_configuracion", // posición guardada de la ventana
                  "monitor_actual principal",
                  "poner_tamano principal 1224x765", // 10
                  "posicion_exterior principal",
                  "escala principal",
                  "monitores",
                  "vidrio_liquido_disponible",
                  "poner_efectos principal sidebar", // 11
                  "transparencia_reducida",
                  "al_evento principal",      // 12
                  "instalar_menu",            // 13
                  "poner_zoom principal 1.5", // 14
                  "inicio_activado",
                  "crear_bandeja tinda", // 15
              }));
    EXPECT_TRUE(e.app.estado().obtener<plataforma::ElementoActualizar>());
    auto estado = e.app.estado().obtener<ajustes::EstadoAjustes>();
    ASSERT_TRUE(estado);
    EXPECT_EQ(estado->ajustes.copia()->zoom, 1.5);
    EXPECT_EQ(*estado->vidrio_actual.copia(), "clasico");

    auto* v = e.app.falsa("principal");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->config.barra_integrada);
    // Los botones de la barra propia hablan el idioma elegido.
    EXPECT_EQ(v->config.botones.cerrar, "Fermer la fen\xC3\xAAtre");
    EXPECT_EQ(v->config.botones.minimizar, "R\xC3\xA9"
                                           "duire");
    EXPECT_EQ(v->config.botones.maximizar, "Maximiser");
    EXPECT_TRUE(v->config.transparente);
    EXPECT_EQ(v->config.guion_api, puente::guion_api_pagina());
    EXPECT_TRUE(v->config.salir_al_cerrar);
    EXPECT_TRUE(v->config.manejadores.permiso && v->config.manejadores.captura);
    EXPECT_EQ(v->config.titulo, "Tinda");
    EXPECT_EQ(v->config.minimo, (plataforma::Tamano{720, 480}));
    EXPECT_EQ(*v->config.guion_inicio,
              ventana::guion_de_arranque(analizar_origen_web(origen_web_compilado())->href(),
                                         std::nullopt));
    EXPECT_TRUE(v->config.manejadores.politica);
    EXPECT_TRUE(v->config.manejadores.ventana_nueva);

    // La capacidad remota quedó añadida: el origen web puede llamar desde "principal".
    auto autoridad = e.app.estado().obtener<puente::Autoridad>();
    ASSERT_TRUE(autoridad);
    auto origen = analizar_origen_web(origen_web_compilado())->origen();
    EXPECT_TRUE(autoridad->puede_llamar({"principal", false, origen}, "tinda_version"));
    // Nada se escribe al arrancar.
    EXPECT_FALSE(std::filesystem::exists(*e.app.config / "ventanas.json"));
}

TEST(Ciclo, FallosDePreparar) {
    {
        Escena e;
        e.entorno.fallos["crear_ventana principal"] = "sin servidor gráfico";
        auto r = preparar(e.app);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "sin servidor gráfico");
    }
    {
        // Sin menú no hay arranque.
        Escena e;
        e.entorno.fallos["instalar_menu"] = "sin barra de menús";
        auto r = preparar(e.app);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "no se pudo construir el menú: sin barra de menús");
    }
    {
        // Sin bandeja no hay arranque.
        Escena e;
        e.entorno.fallos["crear_bandeja"] = "sin indicador";
        auto r = preparar(e.app);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "no se pudo crear la bandeja: sin indicador");
    }
    {
        // El registro sin carpeta donde escribir hace fallar la preparación.
        Escena e;
        std::ofstream(e.tmp.ruta() / "archivo") << "x";
        e.app.registros = e.tmp.ruta() / "archivo" / "logs";
        EXPECT_FALSE(preparar(e.app));
    }
    {
        // Tamaño, posición y zoom que fallan solo avisan.
        Escena e;
        ajustes::Ajustes a;
        a.zoom = 2.0;
        ASSERT_TRUE(ajustes::guardar_ajustes(*e.app.config / "ajustes.json", a));
        e.entorno.fallos["poner_tamano"] = "a";
        e.entorno.fallos["posicion_exterior"] = "b";
        e.entorno.fallos["poner_zoom"] = "c";
        prueba::CapturaRegistro cap;
        EXPECT_TRUE(preparar(e.app));
        EXPECT_EQ(cap.avisos(),
                  (std::vector<std::string>{"no se pudo poner el tamaño de la ventana: a",
                                            "no se pudo leer la posición de la ventana",
                                            "no se pudo aplicar el zoom guardado: c"}));
    }
    {
        // Ajustes dañados: por defecto y un aviso; sin carpeta de configuración, sin aviso.
        Escena e;
        std::filesystem::create_directories(*e.app.config);
        std::ofstream(*e.app.config / "ajustes.json") << "{\"zoom\": 0.7";
        prueba::CapturaRegistro cap;
        EXPECT_TRUE(preparar(e.app));
        ASSERT_EQ(cap.avisos().size(), 1u);
        EXPECT_EQ(cap.avisos()[0].rfind("ajustes dañados, se usan los de por defecto: ", 0), 0u);
        EXPECT_EQ(e.app.falsa("principal")->zoom, 1.0);
    }
}

TEST(Ciclo, MenuEnElPrimerIdiomaPreferido) {
    const std::pair<std::vector<std::string>, std::string> casos[] = {
        {{"de_CH", "fr"}, "Ablage"}, {{"pt-BR"}, "Arquivo"}, {{}, "Archivo"}, {{"it"}, "Archivo"}};
    for (const auto& [idiomas, archivo] : casos) {
        Escena e;
        e.app.idiomas = idiomas;
        ASSERT_TRUE(preparar(e.app));
        ASSERT_TRUE(e.app.menu_instalado);
        EXPECT_EQ(e.app.menu_instalado->at(1).titulo, archivo);
    }
}

TEST(Ciclo, ZoomConCerrojoRotoEsFatal) {
    Escena e;
    auto estado = std::make_shared<ajustes::EstadoAjustes>(ajustes::Ajustes{});
    estado->ajustes.bloquear().romper();
    e.app.estado().registrar(estado);
    plataforma::ConfigVentana c;
    c.etiqueta = "principal";
    ASSERT_TRUE(e.app.crear_ventana(c));
    EXPECT_EXIT(ventana::restaurar_zoom(e.app), testing::ExitedWithCode(1), "ajustes envenenados");
}

TEST(Ciclo, GuardarTamanoAlPedirSalida) {
    Escena e;
    ASSERT_TRUE(preparar(e.app));
    auto* v = e.app.falsa("principal");
    // Escala 2: 2561 × 1601 físicos son 1280.5 × 800.5 lógicos, que redondean a 1281 × 801.
    v->factor_escala = 2.0;
    v->tamano_logico = {1280.5, 800.5};
    al_evento(e.app, EventoApp::SalidaPedida);
    auto guardados = ajustes::cargar_ajustes(*e.app.config / "ajustes.json");
    ASSERT_TRUE(guardados.ventana);
    EXPECT_EQ(*guardados.ventana, (std::array<double, 2>{1281, 801}));
    EXPECT_TRUE(std::filesystem::exists(*e.app.config / "ventanas.json"));

    // Maximizada o a pantalla completa no se guarda nada.
    v->tamano_logico = {900, 600};
    for (auto marcar : {+[](falsa::VentanaFalsa* w) { w->es_maximizada = true; },
                        +[](falsa::VentanaFalsa* w) { w->es_pantalla_completa = true; }}) {
        v->es_maximizada = v->es_pantalla_completa = false;
        marcar(v);
        ventana::guardar_tamano_ventana(e.app);
        EXPECT_EQ(*ajustes::cargar_ajustes(*e.app.config / "ajustes.json").ventana,
                  (std::array<double, 2>{1281, 801}));
    }
    // Un error al preguntar cuenta como "no".
    v->es_maximizada = v->es_pantalla_completa = false;
    e.entorno.fallos["maximizada"] = "?";
    ventana::guardar_tamano_ventana(e.app);
    EXPECT_EQ(*ajustes::cargar_ajustes(*e.app.config / "ajustes.json").ventana,
              (std::array<double, 2>{900, 600}));

    // Un cerrojo roto no hace nada; un fallo al escribir avisa.
    e.app.estado().obtener<ajustes::EstadoAjustes>()->ajustes.bloquear().romper();
    v->tamano_logico = {1000, 700};
    ventana::guardar_tamano_ventana(e.app);
    EXPECT_EQ(*ajustes::cargar_ajustes(*e.app.config / "ajustes.json").ventana,
              (std::array<double, 2>{900, 600}));
}

TEST(Ciclo, AvisoSiNoSePuedeGuardarElTamano) {
    Escena e;
    ASSERT_TRUE(preparar(e.app));
    std::filesystem::remove_all(*e.app.config);
    std::ofstream(*e.app.config) << "un archivo donde iba la carpeta";
    prueba::CapturaRegistro cap;
    ventana::guardar_tamano_ventana(e.app);
    ASSERT_EQ(cap.avisos().size(), 1u);
    EXPECT_EQ(cap.avisos()[0].rfind("no se pudo guardar el tamaño de la ventana: ", 0), 0u);
    // En memoria sí cambió.
    EXPECT_TRUE(e.app.estado().obtener<ajustes::EstadoAjustes>()->ajustes.copia()->ventana);
}

TEST(Ciclo, ReaperturaMuestraSoloSiNoHayNadaVisible) {
    Escena e;
    ASSERT_TRUE(preparar(e.app));
    auto* v = e.app.falsa("principal");
    e.entorno.diario.clear();
    al_evento(e.app, EventoApp::Reapertura);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_TRUE(e.entorno.filtrar({"mostrar", "enfocar"}).empty());

    v->es_visible = false;
    al_evento(e.app, EventoApp::Reapertura);
    e.app.ejecutor_.ejecutar_pendientes();
    EXPECT_TRUE(v->es_visible);
    EXPECT_TRUE(v->enfocada);
}

} // namespace
} // namespace tinda::aplicacion
