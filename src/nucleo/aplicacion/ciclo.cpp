#include "nucleo/aplicacion/ciclo.hpp"

#include "nucleo/actualizador/actualizador.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/aplicacion/comandos.hpp"
#include "nucleo/avisos/avisos.hpp"
#include "nucleo/bandeja/bandeja.hpp"
#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/descargas/navegador.hpp"
#include "nucleo/descargas/salida_red.hpp"
#include "nucleo/menu/menu.hpp"
#include "nucleo/permisos/gestor_permisos.hpp"
#include "nucleo/puente/acceso.hpp"
#include "nucleo/puente/puente.hpp"
#include "nucleo/ventana/enlaces_app.hpp"
#include "nucleo/ventana/estado_ventanas.hpp"
#include "nucleo/ventana/eventos_ventana.hpp"
#include "nucleo/ventana/navegacion.hpp"
#include "nucleo/ventana/principal.hpp"
#include "nucleo/vidrio/vidrio.hpp"

namespace tinda::aplicacion {

using plataforma::Aplicacion;
using plataforma::EventoApp;

int arrancar(plataforma::Armazon& armazon, plataforma::FabricaClienteHttp fabrica) {
    // Las facilidades, en este orden.
    armazon.registrar_instancia_unica([](Aplicacion& app,
                                         const std::vector<std::string>& argumentos,
                                         const std::string& carpeta) {
        ventana::al_segunda_instancia(app, argumentos, carpeta);
    });
    armazon.registrar_inicio_con_sesion();
    armazon.registrar_comandos({&puente::rechazo_previo, &puente::atender, &puente::reglas_marcos});
    armazon.registrar_preparacion([fabrica = std::move(fabrica)](Aplicacion& app) {
        // Descargas y actualizador salen por el proxy del escritorio, como la vista web, y
        // nunca desde el hilo principal.
        app.estado().registrar(
            std::make_shared<plataforma::FabricaClienteHttp>(plataforma::solo_en_trabajadores(
                app.ejecutor(), descargas::con_salida_del_escritorio(app, fabrica))));
        return preparar(app);
    });
    if (auto r = armazon.construir(); !r)
        registro::fatal("error al arrancar Tinda: " + r.error());
    return armazon.ejecutar([](Aplicacion& app, EventoApp e) { al_evento(app, e); });
}

Resultado<void> preparar(Aplicacion& app) {
    // Lo que une las facilidades entre sí, antes de que exista ninguna ventana.
    registrar_tabla_comandos(app);
    app.estado().registrar(std::make_shared<ventana::DescargasDeVista>(ventana::DescargasDeVista{
        [&app](const std::string& url, const plataforma::HechosNavegacion& hechos) {
            return descargas::inicio_descarga_del_navegador(app, url, hechos);
        },
        [&app](const std::string& propuesto) {
            return descargas::destino_del_navegador(app, propuesto);
        },
        [&app](const std::string& url, const std::optional<std::filesystem::path>& ruta, bool ok) {
            descargas::fin_descarga_del_navegador(app, url, ruta, ok);
        }}));
    // 1. Registro.
    if (auto r = registro::iniciar(app.carpeta_registros()); !r)
        return fallo("no se pudo iniciar el registro: " + r.error());
    // 2. El vidrio no necesita registrar nada: lo aplica la ventana (paso 11).
    // 3 y 4. Ajustes.
    auto ajustes = ajustes::cargar_ajustes(ajustes::ruta_ajustes(app.carpeta_configuracion()));
    app.estado().registrar(std::make_shared<ajustes::EstadoAjustes>(ajustes));
    // 5. El gestor de descargas con su cliente HTTP; sin cliente no hay arranque.
    if (!app.estado().obtener<descargas::GestorDescargas>()) {
        auto fabrica = app.estado().obtener<plataforma::FabricaClienteHttp>();
        if (!fabrica || !*fabrica)
            return fallo("sin fábrica de clientes HTTP");
        auto cliente = (*fabrica)(plataforma::OpcionesHttp{});
        if (!cliente)
            return fallo(cliente.error());
        app.estado().registrar(std::make_shared<descargas::GestorDescargas>(app, *cliente));
    }
    registro::traza("paso5");
    // 6. Origen web: si no se entiende, no hay programa.
    auto origen = analizar_origen_web(origen_web_compilado());
    if (!origen)
        registro::fatal(origen.error());
    // 7. Capacidad remota sobre la local de la configuración.
    auto autoridad = app.estado().obtener<puente::Autoridad>();
    if (!autoridad) {
        autoridad = std::make_shared<puente::Autoridad>();
        if (auto r = autoridad->agregar(puente::capacidad_local()); !r)
            return r;
        app.estado().registrar(autoridad);
    }
    if (auto r = autoridad->agregar(puente::capacidad_remota(*origen)); !r)
        return r;
    // 8. La ruta del enlace con el que se lanzó el programa, si lo hay.
    auto ruta = ventana::ruta_de_arranque(app);
    // El idioma se elige una vez, aquí, para los botones de la ventana, el menú, la bandeja y
    // el actualizador; un cambio del idioma del sistema les llega en el siguiente arranque.
    const Idioma idioma = idioma_de_preferidos(app.idiomas_preferidos());
    // Los permisos de la página (micrófono, cámara, pantalla), antes de que exista una vista.
    app.estado().registrar(std::make_shared<permisos::GestorPermisos>(
        app, *origen, idioma, permisos::ruta_recordados(app.carpeta_configuracion())));
    // 9. Ventana principal.
    registro::traza("paso9");
    auto ventana = ventana::crear_ventana_principal(app, *origen, ruta, idioma);
    registro::traza("ventana");
    if (!ventana)
        return fallo(ventana.error());
    // 10. Tamaño y posición (si la ventana no aparece por su etiqueta, se saltan 10 a 12).
    auto* principal = app.ventana(puente::ventana_principal);
    if (principal)
        ventana::dimensionar_ventana_principal(app, *principal);
    // 11. Vidrio según los ajustes.
    if (principal)
        vidrio::vidrio_al_arrancar(app, *principal);
    // 12. Eventos de la ventana, desde el valor de "reducir transparencia" al arrancar.
    const bool transparencia = app.transparencia_reducida();
    if (principal)
        ventana::registrar_eventos_ventana(app, *principal, transparencia);
    // 13. El menú.
    registro::traza("paso13");
    if (auto r = menu::construir_menu(app, idioma); !r)
        return fallo("no se pudo construir el menú: " + r.error());
    // 14. Zoom guardado.
    ventana::restaurar_zoom(app);
    // 15. La bandeja; sin ella no hay arranque.
    registro::traza("paso15");
    if (auto r = bandeja::construir_bandeja(app, idioma); !r)
        return fallo("no se pudo crear la bandeja: " + r.error());
    // 16. La tarea de actualizaciones; vuelve en seguida y busca en un trabajador.
    registro::traza("paso16");
    actualizador::iniciar_actualizador(app, idioma);
    // 17. Los enlaces que llegan después vienen con otro lanzamiento del programa, que la
    // instancia única entrega a al_segunda_instancia (registrada en arrancar).
    // 18. Avisos nativos.
    registro::traza("paso18");
    avisos::iniciar_avisos(app);
    // 19.
    return {};
}

void al_evento(Aplicacion& app, EventoApp evento) {
    switch (evento) {
    case EventoApp::SalidaPedida:
        ventana::guardar_tamano_ventana(app);
        ventana::guardar_estado_ventanas(app);
        break;
    case EventoApp::Salida:
        if (auto g = app.estado().obtener<descargas::GestorDescargas>())
            g->limpiar_parciales_al_salir();
        descargas::limpiar_del_navegador_al_salir(app);
        registro::vaciar();
        break;
    case EventoApp::Reapertura:
        if (!app.alguna_ventana_visible())
            ventana::mostrar_ventana_principal(app);
        break;
    }
}

} // namespace tinda::aplicacion
