#pragma once

// Por dónde salen las descargas y el actualizador: por el proxy que diga el escritorio para
// cada dirección, como la vista web, y no por lo que libcurl lea del entorno.

#include <string>
#include <vector>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/aplicacion.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::descargas {

// Pura: de la lista del escritorio (URI en su orden de preferencia), la primera que la
// transferencia sabe usar. "direct://" es salir directa; socks sin versión es socks5 con los
// nombres resueltos por el proxy. Sin ninguna utilizable, el error las nombra sin credenciales.
Resultado<plataforma::SalidaHttp> elegir_salida(const std::vector<std::string>& proxies);

// La fábrica que pone a cada cliente la salida que dé el escritorio (proxies_para, en el hilo
// de la transferencia). Un cliente que ya trae la suya la conserva.
plataforma::FabricaClienteHttp con_salida_del_escritorio(plataforma::Aplicacion& app,
                                                         plataforma::FabricaClienteHttp fabrica);

} // namespace tinda::descargas
