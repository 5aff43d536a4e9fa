#include "nucleo/aplicacion/comandos.hpp"

#include "nucleo/avisos/avisos.hpp"
#include "nucleo/descargas/comandos_descargas.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/ventana/apariencia.hpp"
#include "nucleo/vidrio/vidrio.hpp"

namespace tinda {

namespace {

using namespace puente;

using json = nlohmann::ordered_json;
using plataforma::Aplicacion;
using Args = std::vector<Valor>;

std::vector<Comando> construir_tabla() {
    const Parametro id{"id", Clase::Cadena};
    return {
        {comando::abrir_fuera, {{"url", Clase::Cadena}}, false,
         [](Aplicacion& app, const Args& a) { return tinda_abrir_fuera(app, *a[0].cadena); }},
        {comando::descarga_abrir, {id}, false,
         {},
         [](Aplicacion& app, const Args& a, Terminar terminar) {
             descargas::tinda_descarga_abrir_confirmada(app, *a[0].cadena, std::move(terminar));
         }},
        {comando::descarga_cancelar, {id}, false,
         [](Aplicacion& app, const Args& a) {
             return descargas::tinda_descarga_cancelar(app, *a[0].cadena);
         }},
        {comando::descarga_iniciar,
         {{"url", Clase::Cadena},
          {"nombre", Clase::Cadena},
          {"archivo", Clase::Cadena},
          {"total", Clase::NoNegativoOpcional},
          {"miniatura", Clase::CadenaOpcional}},
         false,
         [](Aplicacion& app, const Args& a) {
             return descargas::tinda_descarga_iniciar(app, *a[0].cadena, *a[1].cadena,
                                                      *a[2].cadena, a[3].no_negativo, a[4].cadena);
         }},
        {comando::descarga_mostrar, {id}, false,
         [](Aplicacion& app, const Args& a) {
             return descargas::tinda_descarga_mostrar(app, *a[0].cadena);
         }},
        {comando::descarga_quitar, {id}, false,
         [](Aplicacion& app, const Args& a) {
             return descargas::tinda_descarga_quitar(app, *a[0].cadena);
         }},
        {comando::descarga_reintentar, {id, {"url", Clase::Cadena}}, false,
         [](Aplicacion& app, const Args& a) {
             return descargas::tinda_descarga_reintentar(app, *a[0].cadena, *a[1].cadena);
         }},
        {comando::descargas_limpiar, {}, false,
         [](Aplicacion& app, const Args&) { return descargas::tinda_descargas_limpiar(app); }},
        {comando::descargas_lista, {}, false,
         [](Aplicacion& app, const Args&) { return descargas::tinda_descargas_lista(app); }},
        {comando::no_leidos, {{"total", Clase::Entero}}, false,
         [](Aplicacion& app, const Args& a) { return tinda_no_leidos(app, *a[0].entero); }},
        {comando::notificar,
         {{"titulo", Clase::Cadena},
          {"cuerpo", Clase::Cadena},
          {"destino", Clase::Cadena},
          {"sonido", Clase::BooleanoOpcional}},
         false,
         [](Aplicacion& app, const Args& a) {
             return tinda_notificar(app, *a[0].cadena, *a[1].cadena, *a[2].cadena, a[3].booleano);
         }},
        {comando::permiso_notificaciones, {{"pedir", Clase::Booleano}}, true,
         [](Aplicacion& app, const Args& a) {
             return tinda_permiso_notificaciones(app, *a[0].booleano);
         }},
        {comando::tema, {{"oscuro", Clase::Booleano}}, false,
         [](Aplicacion& app, const Args& a) { return tinda_tema(app, *a[0].booleano); }},
        {comando::transparencia_reducida, {}, false,
         [](Aplicacion& app, const Args&) -> Resultado<json> {
             return tinda_transparencia_reducida(app);
         }},
        {comando::version, {}, false,
         [](Aplicacion& app, const Args&) -> Resultado<json> { return tinda_version(app); }},
        {comando::vidrio, {{"activo", Clase::Booleano}, {"intensidad", Clase::EnteroOpcional}},
         false,
         [](Aplicacion& app, const Args& a) {
             return tinda_vidrio(app, *a[0].booleano, a[1].entero);
         }},
        {comando::vidrio_estado, {}, false,
         [](Aplicacion& app, const Args&) -> Resultado<json> { return tinda_vidrio_estado(app); }},
    };
}

} // namespace

const puente::TablaComandos& tabla_comandos() {
    static const puente::TablaComandos tabla{construir_tabla()};
    return tabla;
}

void registrar_tabla_comandos(plataforma::Aplicacion& app) {
    if (!app.estado().obtener<puente::TablaComandos>())
        app.estado().registrar(std::make_shared<puente::TablaComandos>(tabla_comandos()));
}

} // namespace tinda
