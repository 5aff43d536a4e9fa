#include "nucleo/comun/registro.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/url.hpp"

namespace tinda {

std::string url_para_registro(std::string_view texto) {
    constexpr std::string_view oculto = "…";
    if (auto url = Url::analizar(texto)) {
        // about:blank y compañía no llevan nada de nadie; data:, mailto:, javascript: sí.
        if (url->ruta_opaca())
            return url->esquema() == "about" && !url->consulta() && !url->fragmento()
                       ? url->href()
                       : url->protocol() + std::string(oculto);
        std::string s = url->protocol();
        if (url->tiene_host())
            s += "//" + url->host();
        s += url->pathname();
        if (url->consulta() || url->fragmento())
            s += "?" + std::string(oculto);
        return s;
    }
    // No es una URL (una ruta, o algo roto): se corta igual y sin caracteres de control.
    const auto corte = texto.find_first_of("?#");
    std::string s;
    for (char c : texto.substr(0, corte)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            constexpr char hex[] = "0123456789ABCDEF";
            s += '%';
            s += hex[u >> 4];
            s += hex[u & 0xF];
        } else {
            s += c;
        }
    }
    if (corte != std::string_view::npos)
        s += "?" + std::string(oculto);
    return s;
}

} // namespace tinda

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

// Crea el archivo (si se pide) solo para este usuario, o quita el acceso ajeno al que ya hay (sin
// seguir enlaces). Nada si no se puede: spdlog dirá luego si no lo puede abrir.
void privado(const std::string& nombre, bool crear) {
    const int fd =
        ::open(nombre.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (crear ? O_CREAT : 0), 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

void escribir(std::string_view objetivo, spdlog::level::level_enum nivel, std::string_view m) {
    try {
        logger(objetivo)->log(nivel, "{}", sin_controles(m));
    } catch (...) {
        // Registrar nunca tumba el programa.
    }
}

} // namespace

std::string sin_controles(std::string_view texto) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto u = static_cast<unsigned char>(texto[i]);
        if (u < 0x20 || u == 0x7f) {
            switch (u) {
            case '\n':
                s += "\\n";
                break;
            case '\r':
                s += "\\r";
                break;
            case '\t':
                s += "\\t";
                break;
            default:
                s += "\\x";
                s += hex[u >> 4];
                s += hex[u & 0xF];
            }
            continue;
        }
        // C1 (U+0080 a U+009F) y los separadores de línea y párrafo de Unicode: hay terminales
        // y visores que también cortan o interpretan ahí.
        const auto siguiente = [&](std::size_t k) {
            return i + k < texto.size() ? static_cast<unsigned char>(texto[i + k]) : 0;
        };
        if (u == 0xC2 && siguiente(1) >= 0x80 && siguiente(1) <= 0x9F) {
            s += "\\u00";
            s += hex[siguiente(1) >> 4];
            s += hex[siguiente(1) & 0xF];
            i += 1;
            continue;
        }
        if (u == 0xE2 && siguiente(1) == 0x80 && (siguiente(2) == 0xA8 || siguiente(2) == 0xA9)) {
            s += siguiente(2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        s += texto[i];
    }
    return s;
}

Resultado<void> iniciar(const std::optional<std::filesystem::path>& carpeta) {
    auto& e = estado();
    if (!carpeta) {
        std::lock_guard<std::mutex> g(e.mutex);
        if (e.archivo)
            e.reparto->remove_sink(e.archivo);
        e.archivo.reset();
        return {};
    }
    // El registro lleva direcciones y rutas del usuario: ni la carpeta ni los archivos son
    // de nadie más.
    if (auto r = asegurar_carpeta_privada(*carpeta, AccesoAjeno::Corregir); !r)
        return fallo(r.error());
    const auto ruta = *carpeta / "tinda.log";
    privado(spdlog::sinks::rotating_file_sink_mt::calc_filename(ruta.string(), 1), false);
    try {
        // spdlog crea los archivos con la umask: se crean antes, y se cierran a otros después.
        spdlog::file_event_handlers eventos;
        eventos.before_open = [](const spdlog::filename_t& nombre) { privado(nombre, true); };
        eventos.after_open = [](const spdlog::filename_t&, std::FILE* f) {
            ::fchmod(::fileno(f), 0600);
        };
        auto archivo = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            ruta.string(), tamano_maximo_archivo, 1, false, eventos);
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

void traza(std::string_view fase, std::string_view detalle) {
    static const bool activa = std::getenv("TINDA_TRAZA_ARRANQUE") != nullptr;
    if (!activa)
        return;
    timespec ahora{};
    ::clock_gettime(CLOCK_REALTIME, &ahora);
    std::string linea(fase);
    if (!detalle.empty())
        linea.append(" ").append(detalle);
    // Una sola escritura por línea: stderr no guarda nada y los hilos no se mezclan a medias.
    std::fprintf(stderr, "[traza] %lld.%06ld %s\n", static_cast<long long>(ahora.tv_sec),
                 ahora.tv_nsec / 1000, sin_controles(linea).c_str());
}

void vaciar() {
    estado().reparto->flush();
}

void fatal(std::string_view mensaje) {
    error(lib, mensaje);
    vaciar();
    // También a la salida de errores, donde lo busca quien arrancó el programa.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(mensaje.size()), mensaje.data());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace tinda::registro
