#pragma once

// Los avisos camino del servidor del escritorio. Unos pocos a la vez: el bus de sesión limita
// las respuestas pendientes por conexión (dbus-daemon sin configurar, unas 128) y lo que pasa
// del límite falla. Los demás esperan en orden, con tope: pasado, salen los más viejos, que se
// cuentan para decirlo en una sola línea del registro. Sin cerrojo: de un solo hilo.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "nucleo/plataforma/avisos.hpp"

namespace tinda::plataforma {

inline constexpr std::size_t max_avisos_en_vuelo = 16;
inline constexpr std::size_t max_avisos_en_espera = 256;

class ColaAvisos {
public:
    explicit ColaAvisos(std::size_t en_vuelo = max_avisos_en_vuelo,
                        std::size_t en_espera = max_avisos_en_espera);

    void poner(AvisoNativo aviso);
    // El más viejo de los que esperan, si cabe uno más en vuelo; cuenta hasta respondido().
    std::optional<AvisoNativo> siguiente();
    // La respuesta (o el error) de uno en vuelo.
    void respondido();
    std::size_t en_vuelo() const { return en_vuelo_; }
    std::size_t en_espera() const { return espera_.size(); }

    // La línea del registro de los descartados, una por ráfaga: cuando ya no queda nada
    // esperando. Nada si no hay que decir nada (aún).
    std::optional<std::string> informe_descartados();
    // Al cerrar: lo que aún esperaba también se descarta; la línea de todo lo descartado.
    std::optional<std::string> cerrar();

private:
    std::size_t max_en_vuelo_;
    std::size_t max_en_espera_;
    std::size_t en_vuelo_ = 0;
    std::size_t descartados_ = 0;
    std::deque<AvisoNativo> espera_;
};

} // namespace tinda::plataforma
