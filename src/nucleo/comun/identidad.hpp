#pragma once

// Identidad y configuración fijadas al compilar; nada de esto se lee en tiempo de ejecución.

#include <string>
#include <string_view>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/comun/url.hpp"

namespace tinda {

struct Identidad {
    std::string_view nombre_producto;
    std::string_view version;
    std::string_view id_paquete;
    std::string_view esquema_enlaces; // "tinda"
    std::string_view host_actualizaciones;
    std::string_view clave_actualizador;
};

const Identidad& identidad();

// El texto del origen web compilado (CORVEL_WEB_URL).
std::string_view origen_web_compilado();

// URL del manifiesto de actualizaciones en el host de distribución.
std::string url_manifiesto_actualizaciones();

// Analiza el origen web; el error ya lleva el texto fatal fijo seguido del del analizador.
Resultado<Url> analizar_origen_web(std::string_view texto);

// Los dispositivos de captura falsos del motor (para las pruebas) solo se encienden si los
// pide la variable de entorno (valor "1") y el origen web compilado es http en esta máquina:
// una compilación de distribución, con su origen https, no los enciende nunca.
bool captura_falsa_permitida(const Url& origen_web, const char* variable);

// Origen ASCII seguido de "/*".
std::string patron_remoto(const Url& origen);

} // namespace tinda
