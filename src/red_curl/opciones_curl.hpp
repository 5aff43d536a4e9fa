#pragma once

// Las opciones que el cliente pone a cada transferencia de curl, vistas desde fuera para
// poder probar qué pasa cuando curl no acepta una (un curl sin ella, o compilado sin algo).

#include <functional>
#include <memory>
#include <variant>

#include <curl/curl.h>

#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::red_curl::curl {

// curl_off_t puede ser el mismo tipo que long: va envuelto para no confundirlos.
struct Grande {
    curl_off_t valor;
};

using ValorOpcion =
    std::variant<long, Grande, const char*, void*, curl_write_callback, curl_xferinfo_callback>;

struct Opcion {
    CURLoption id;
    const char* nombre; // para el error
    ValorOpcion valor;
};

// Pone una opción en el manejador; las pruebas ponen uno que falla donde quieren.
using Fijador = std::function<CURLcode(CURL*, const Opcion&)>;

CURLcode fijar_en_curl(CURL* curl, const Opcion& opcion);

Resultado<std::shared_ptr<plataforma::ClienteHttp>>
crear_cliente_curl(const plataforma::OpcionesHttp& opciones, Fijador fijador);

} // namespace tinda::red_curl::curl
