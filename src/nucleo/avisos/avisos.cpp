/*
 * Carries native notices in both directions between the page and the system service. Going out,
 * tinda_notificar validates the destination, trims the texts and publishes through avisar. Coming
 * back, a press runs the handler that iniciar_avisos installed, which shows the main window or
 * asks it to navigate. Permission questions follow their own path, which waits for the service and
 * turns its failures into codes for the page.
 */
#include "nucleo/avisos/avisos.hpp"

#include <chrono>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "nucleo/avisos/texto_avisos.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/puente/contrato.hpp"
#include "nucleo/ventana/enlaces_app.hpp"
#include "nucleo/ventana/principal.hpp"

namespace tinda::avisos {

namespace {

using plataforma::Aplicacion;

// La celda que se escribe una vez: vive en el estado de cada aplicación (no es global del
// proceso, así cada prueba tiene la suya).
struct AvisosIniciados {
    // Receives the destination of the pressed notice, or no value if it had none.
    std::function<void(std::optional<std::string>)> manejador;
};

// Limit for one question; permiso_avisos may ask two in a row, so a call can wait 120 seconds.
constexpr auto espera_permiso = std::chrono::seconds(60);

} // namespace

std::string_view texto_permiso(EstadoPermiso estado) {
    switch (estado) {
    case EstadoPermiso::Concedido:
        return "concedido";
    case EstadoPermiso::Denegado:
        return "denegado";
    case EstadoPermiso::SinDecidir:
        return "sin_decidir";
    }
    // Reached only with a value outside the enumeration, which is reported as a refusal.
    return "denegado";
}

void al_pulsar_aviso(Aplicacion& app, const std::optional<std::string>& destino) {
    if (!destino) {
        ventana::mostrar_ventana_principal(app);
        return;
    }
    // The destination is checked again on its way back, because avisar publishes what it is given
    // without validating it. The navigation uses the validated copy.
    auto valido = validar_destino(*destino);
    if (!valido) {
        registro::aviso(registro::lib, "aviso con destino inválido: " +
                                           std::string(puente::codigo(valido.error())));
        return;
    }
    ventana::pedir_navegar(app, *valido);
}

void iniciar_avisos(Aplicacion& app) {
    auto celda = std::make_shared<AvisosIniciados>();
    // The handler keeps a reference to the application, so the application must outlive it.
    celda->manejador = [&app](const std::optional<std::string>& destino) {
        al_pulsar_aviso(app, destino);
    };
    // Registering fails if the cell is already there, and that is what makes a second call leave
    // before installing another handler. It comes before the availability check, so the rule also
    // holds on a platform without notices.
    if (!app.estado().registrar(celda)) {
        registro::aviso(registro::avisos, "avisos ya iniciados");
        return;
    }
    if (!app.avisos().disponibles()) {
        registro::aviso(registro::avisos,
                        "sin servidor de avisos: los avisos nativos quedan desactivados");
        return;
    }
    app.avisos().al_pulsar(celda->manejador);
}

Resultado<void> avisar(Aplicacion& app, const std::string& titulo, const std::string& cuerpo,
                       const std::optional<std::string>& destino, bool sonido) {
    if (!app.avisos().disponibles())
        return fallo(puente::error_pagina::sin_bundle);
    plataforma::AvisoNativo aviso;
    aviso.titulo = titulo;
    aviso.cuerpo = cuerpo;
    // The grouping key comes from the destination, so notices under the same /t/x/c/y share one
    // even if the rest of their paths differs.
    aviso.hilo = hilo_de_aviso(destino ? std::optional<std::string_view>(*destino) : std::nullopt);
    aviso.destino = destino;
    aviso.sonido = sonido;
    return app.avisos().publicar(aviso);
}

Resultado<EstadoPermiso> permiso_avisos(Aplicacion& app, bool pedir) {
    auto& servicio = app.avisos();
    if (!servicio.disponibles())
        return fallo(puente::error_pagina::sin_bundle);
    auto estado = servicio.consultar_permiso(espera_permiso);
    // Remembers which of the two questions was asked last, for the log line if it gets no answer.
    const char* pregunta = "estado del permiso";
    // Solo lo que aún no se decidió se pide: un "no" del usuario no se le vuelve a preguntar.
    if (estado && *estado == EstadoPermiso::SinDecidir && pedir) {
        // The answer replaces the earlier state, so the lines below treat the result or failure of
        // either question alike.
        estado = servicio.pedir_permiso(espera_permiso);
        pregunta = "petición de permiso";
    }
    if (estado)
        return *estado;
    // A missing service gives the page the same code as a platform without notices. The remaining
    // failures count as a lack of answer, and are logged.
    if (estado.error() == plataforma::SinEstadoPermiso::SinServicio)
        return fallo(puente::error_pagina::sin_bundle);
    registro::aviso(registro::avisos,
                    std::string("el servidor de avisos no respondió a tiempo: ") + pregunta);
    return fallo("sin_respuesta");
}

Resultado<nlohmann::ordered_json> tinda_notificar(Aplicacion& app, const std::string& titulo,
                                                  const std::string& cuerpo,
                                                  const std::string& destino,
                                                  std::optional<bool> sonido) {
    // Here a destination is mandatory: the page cannot publish a notice without one, although
    // avisar accepts it.
    auto valido = validar_destino(destino);
    if (!valido)
        return fallo(std::string(puente::codigo(valido.error())));
    // The texts are cut to 120 and 300 characters, and a notice sounds unless the page says
    // otherwise.
    auto r = avisar(app, limpiar_texto(titulo, maximo_titulo_aviso),
                    limpiar_texto(cuerpo, maximo_cuerpo_aviso), *valido, sonido.value_or(true));
    if (!r)
        return fallo(r.error());
    // Success has no data to return, so the page receives a JSON null.
    return nlohmann::ordered_json(nullptr);
}

Resultado<nlohmann::ordered_json> tinda_permiso_notificaciones(Aplicacion& app, bool pedir) {
    auto estado = permiso_avisos(app, pedir);
    if (!estado)
        return fallo(estado.error());
    return nlohmann::ordered_json(std::string(texto_permiso(*estado)));
}

} // namespace tinda::avisos
