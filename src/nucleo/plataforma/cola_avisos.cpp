/*
 * Hands notices out in arrival order while fewer than max_en_vuelo_ await an answer. A siguiente
 * that yields a notice takes a slot, which respondido must give back or the queue stalls. Notices
 * dropped by overflow are counted and reported once nothing waits.
 */
#include "nucleo/plataforma/cola_avisos.hpp"

#include <algorithm>
#include <utility>

namespace tinda::plataforma {

namespace {

std::string linea(std::size_t n) {
    return "avisos descartados por ser demasiados a la vez: " + std::to_string(n);
}

} // namespace

// At least one slot, since with zero siguiente would never yield anything.
ColaAvisos::ColaAvisos(std::size_t en_vuelo, std::size_t en_espera)
    : max_en_vuelo_(std::max<std::size_t>(en_vuelo, 1)), max_en_espera_(en_espera) {}

void ColaAvisos::poner(AvisoNativo aviso) {
    espera_.push_back(std::move(aviso));
    while (espera_.size() > max_en_espera_) {
        espera_.pop_front();
        ++descartados_;
    }
}

std::optional<AvisoNativo> ColaAvisos::siguiente() {
    if (espera_.empty() || en_vuelo_ >= max_en_vuelo_)
        return std::nullopt;
    auto a = std::move(espera_.front());
    espera_.pop_front();
    ++en_vuelo_;
    return a;
}

void ColaAvisos::respondido() {
    if (en_vuelo_ > 0)
        --en_vuelo_;
}

std::optional<std::string> ColaAvisos::informe_descartados() {
    if (descartados_ == 0 || !espera_.empty())
        return std::nullopt;
    return linea(std::exchange(descartados_, 0));
}

std::optional<std::string> ColaAvisos::cerrar() {
    // Counted and cleared before the report, which stays silent while anything waits: 3 dropped
    // plus 5 waiting give one line with 8.
    descartados_ += espera_.size();
    espera_.clear();
    return informe_descartados();
}

} // namespace tinda::plataforma
