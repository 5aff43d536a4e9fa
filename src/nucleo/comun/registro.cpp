#include "nucleo/comun/registro.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tinda::registro {

namespace {

constexpr const char* patron = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v";

// Un logger por objetivo, todos sobre un mismo reparto (dist_sink, con su propio mutex),
// así añadir un sumidero no toca los loggers mientras otros hilos escriben.
struct Estado {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> reparto;
    spdlog::sink_ptr salida;
    spdlog::sink_ptr archivo; // el de iniciar(); otro iniciar() lo sustituye
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

Estado& estado() {
    // Vive hasta el final del proceso: se registra también desde destructores estáticos.
    static Estado* e = [] {
        auto* nuevo = new Estado;
        nuevo->reparto = std::make_shared<spdlog::sinks::dist_sink_mt>();
        nuevo->salida = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        nuevo->salida->set_pattern(patron);
        nuevo->reparto->add_sink(nuevo->salida);
        return nuevo;
    }();
    return *e;
}

std::shared_ptr<spdlog::logger> logger(std::string_view objetivo) {
    auto& e = estado();
    std::lock_guard<std::mutex> g(e.mutex);
    for (auto& l : e.loggers)
        if (l->name() == objetivo)
            return l;
    auto nuevo = std::make_shared<spdlog::logger>(std::string(objetivo), e.reparto);
    nuevo->set_level(spdlog::level::info);
    nuevo->flush_on(spdlog::level::warn);
    e.loggers.push_back(nuevo);
    return nuevo;
}

void escribir(std::string_view objetivo, spdlog::level::level_enum nivel, std::string_view m) {
    try {
        logger(objetivo)->log(nivel, "{}", m);
    } catch (...) {
        // Registrar nunca tumba el programa.
    }
}

} // namespace

Resultado<void> iniciar(const std::optional<std::filesystem::path>& carpeta) {
    auto& e = estado();
    if (!carpeta) {
        std::lock_guard<std::mutex> g(e.mutex);
        if (e.archivo)
            e.reparto->remove_sink(e.archivo);
        e.archivo.reset();
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(*carpeta, ec);
    if (ec)
        return fallo(ec.message());
    try {
        auto archivo = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (*carpeta / "tinda.log").string(), tamano_maximo_archivo, 1, false);
        archivo->set_pattern(patron);
        std::lock_guard<std::mutex> g(e.mutex);
        if (e.archivo)
            e.reparto->remove_sink(e.archivo);
        e.archivo = archivo;
        e.reparto->add_sink(archivo);
    } catch (const std::exception& ex) {
        return fallo(ex.what());
    }
    return {};
}

void anadir_sumidero(std::shared_ptr<spdlog::sinks::sink> sumidero) {
    estado().reparto->add_sink(std::move(sumidero));
}

void quitar_sumidero(const std::shared_ptr<spdlog::sinks::sink>& sumidero) {
    estado().reparto->remove_sink(sumidero);
}

void salida_estandar(bool activa) {
    auto& e = estado();
    e.salida->set_level(activa ? spdlog::level::trace : spdlog::level::off);
}

void info(std::string_view objetivo, std::string_view m) {
    escribir(objetivo, spdlog::level::info, m);
}
void aviso(std::string_view objetivo, std::string_view m) {
    escribir(objetivo, spdlog::level::warn, m);
}
void error(std::string_view objetivo, std::string_view m) {
    escribir(objetivo, spdlog::level::err, m);
}

void vaciar() { estado().reparto->flush(); }

void fatal(std::string_view mensaje) {
    error(lib, mensaje);
    vaciar();
    // También a la salida de errores, donde lo busca quien arrancó el programa.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(mensaje.size()), mensaje.data());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace tinda::registro
