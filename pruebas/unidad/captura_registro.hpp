#pragma once

// Recoge lo que se registra mientras vive, para comprobar avisos exactos.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "nucleo/comun/registro.hpp"

namespace tinda::prueba {

struct Linea {
    std::string nivel;
    std::string objetivo;
    std::string mensaje;
};

class SumideroCaptura : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Linea> lineas() {
        std::lock_guard<std::mutex> g(mutex_);
        return lineas_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& m) override {
        lineas_.push_back({std::string(spdlog::level::to_string_view(m.level).data()),
                           std::string(m.logger_name.data(), m.logger_name.size()),
                           std::string(m.payload.data(), m.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Linea> lineas_;
};

class CapturaRegistro {
public:
    CapturaRegistro() : s_(std::make_shared<SumideroCaptura>()) { registro::anadir_sumidero(s_); }
    ~CapturaRegistro() { registro::quitar_sumidero(s_); }
    CapturaRegistro(const CapturaRegistro&) = delete;
    CapturaRegistro& operator=(const CapturaRegistro&) = delete;

    std::vector<Linea> lineas() { return s_->lineas(); }
    std::vector<std::string> avisos() {
        std::vector<std::string> r;
        for (auto& l : lineas())
            if (l.nivel == "warning")
                r.push_back(l.mensaje);
        return r;
    }

private:
    std::shared_ptr<SumideroCaptura> s_;
};

} // namespace tinda::prueba
