/*
 * Ties the command names the page can call to the functions that carry them out, and hands the
 * result over as one table. The list is built on first use and kept for the life of the process.
 * Registration puts a copy of it in the shared state of the application, which is where preparar
 * leaves it before any window exists.
 */
#include "nucleo/aplicacion/comandos.hpp"

#include "nucleo/avisos/avisos.hpp"
#include "nucleo/descargas/comandos_descargas.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/ventana/apariencia.hpp"
#include "nucleo/vidrio/vidrio.hpp"

namespace tinda::aplicacion {

namespace {

using namespace puente;
using namespace descargas;

// Los argumentos de cada uno salen de la firma de su cuerpo; aquí solo sus claves, en orden.
std::vector<Comando> construir_tabla() {
    // Keys pair with the parameters of the body by position, after the application itself:
    // "titulo" feeds the first string of tinda_notificar and "cuerpo" the second. Swapping two
    // keys of the same type would still compile and would cross their values.
    return {
        comando_tipado(comando::abrir_fuera, ventana::tinda_abrir_fuera, "url"),
        comando_diferido(comando::descarga_abrir, tinda_descarga_abrir_confirmada, "id"),
        comando_tipado(comando::descarga_cancelar, tinda_descarga_cancelar, "id"),
        comando_tipado(comando::descarga_iniciar, tinda_descarga_iniciar, "url", "nombre",
                       "archivo", "total", "miniatura"),
        comando_tipado(comando::descarga_mostrar, tinda_descarga_mostrar, "id"),
        comando_tipado(comando::descarga_quitar, tinda_descarga_quitar, "id"),
        comando_tipado(comando::descarga_reintentar, tinda_descarga_reintentar, "id", "url"),
        comando_tipado(comando::descargas_limpiar, tinda_descargas_limpiar),
        comando_tipado(comando::descargas_lista, tinda_descargas_lista),
        comando_tipado(comando::no_leidos, ventana::tinda_no_leidos, "total"),
        comando_tipado(comando::notificar, avisos::tinda_notificar, "titulo", "cuerpo", "destino",
                       "sonido"),
        // Su consulta al servicio de avisos bloquea.
        comando_tipado(comando::permiso_notificaciones, Hilo::Trabajador,
                       avisos::tinda_permiso_notificaciones, "pedir"),
        comando_tipado(comando::tema, ventana::tinda_tema, "oscuro"),
        comando_tipado(comando::transparencia_reducida, ventana::tinda_transparencia_reducida),
        comando_tipado(comando::version, ventana::tinda_version),
        comando_tipado(comando::vidrio, vidrio::tinda_vidrio, "activo", "intensidad"),
        comando_tipado(comando::vidrio_estado, vidrio::tinda_vidrio_estado),
    };
}

} // namespace

const puente::TablaComandos& tabla_comandos() {
    // Being a local static, it is built once even if two threads arrive together, and the returned
    // reference stays valid until the process ends.
    static const puente::TablaComandos tabla{construir_tabla()};
    return tabla;
}

void registrar_tabla_comandos(plataforma::Aplicacion& app) {
    // A table that is already in the state stays in force, so registering twice changes nothing.
    if (!app.estado().obtener<puente::TablaComandos>())
        app.estado().registrar(std::make_shared<puente::TablaComandos>(tabla_comandos()));
}

} // namespace tinda::aplicacion
