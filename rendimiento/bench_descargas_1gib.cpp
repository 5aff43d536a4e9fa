// 1 GiB por loopback a un archivo: el gestor de descargas entero (agregar, la transferencia al
// parcial, el renombrado final), el cliente HTTP solo y `curl -o`, tres pasadas de cada uno
// alternadas. Tiempo de reloj, CPU (usuario + sistema) y el pico de memoria residente. Arranca
// el servidor de las pruebas de integración; no es un benchmark de Google (una pasada ya tarda
// lo suyo).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nucleo/descargas/gestor.hpp"
#include "nucleo/plataforma/cliente_http.hpp"
#include "plataforma_falsa/falsa.hpp"
#include "red_curl/cliente_curl.hpp"

namespace {

using tinda::plataforma::ReceptorHttp;

// Receiver that writes the body straight to a file with no buffer of its own, so the client-only
// measurement includes little besides the client and the disk. It owns the descriptor and closes
// it on destruction.
class AArchivo : public ReceptorHttp {
public:
    explicit AArchivo(const std::string& ruta)
        : fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
    ~AArchivo() override {
        if (fd >= 0)
            ::close(fd);
    }
    // A failed open is only noticed here: the constructor leaves fd negative, and returning false
    // rejects the response, as does any status other than 200.
    bool cabecera(long estado, std::optional<std::uint64_t>) override {
        return fd >= 0 && estado == 200;
    }
    bool datos(const char* b, std::size_t n) override {
        // write may accept fewer bytes than requested, so the pointer and the count advance by
        // what was really written until nothing is left.
        while (n > 0) {
            const ssize_t k = ::write(fd, b, n);
            if (k <= 0)
                return false;
            b += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }
    bool parar() override { return false; }
    int fd;
};

double segundos(std::chrono::steady_clock::time_point desde) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
}

struct Uso {
    double cpu;    // s, usuario + sistema
    long pico_kib; // ru_maxrss
};

// The CPU figure is cumulative, so callers subtract two readings. The peak is a high-water mark
// that never falls, so it can't be subtracted.
Uso uso(int quien) {
    rusage r{};
    getrusage(quien, &r);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {s(r.ru_utime) + s(r.ru_stime), r.ru_maxrss};
}

struct Medida {
    double reloj = 0, cpu = 0;
    long pico_kib = 0;
    std::uintmax_t bytes = 0;
};

void imprimir(const char* nombre, const Medida& m) {
    // Shifting 1 by 20 gives the bytes in a MiB: 1073741824 bytes in 2 s print as 512 MiB/s. The
    // peak comes in KiB, hence the division by 1024.
    std::printf("%-22s %6.2f s  %5.0f MiB/s  CPU %5.2f s  pico RSS %6.1f MiB  (%ju bytes)\n",
                nombre, m.reloj, static_cast<double>(m.bytes) / (1 << 20) / m.reloj, m.cpu,
                static_cast<double>(m.pico_kib) / 1024, m.bytes);
}

// El gestor completo sobre la plataforma en memoria: el trabajo del trabajador corre aquí.
Medida con_gestor(const std::string& url, const std::filesystem::path& carpeta,
                  const std::shared_ptr<tinda::plataforma::ClienteHttp>& cliente) {
    tinda::falsa::Entorno entorno;
    tinda::falsa::AplicacionFalsa app(entorno);
    app.descargas = carpeta;
    auto g = std::make_shared<tinda::descargas::GestorDescargas>(app, cliente);
    app.estado().registrar(g);
    const auto u0 = uso(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    auto id = g->agregar(app, url, "bench.bin", url, std::nullopt, std::nullopt);
    // The download runs here, on this same thread, so it must stay between the two clock readings;
    // after agregar alone the transfer is still pending.
    app.ejecutor_.ejecutar_pendientes();
    Medida m;
    m.reloj = segundos(t0);
    const auto u1 = uso(RUSAGE_SELF);
    m.cpu = u1.cpu - u0.cpu;
    // This is the peak of the whole process, not of this pass: a higher one reached earlier, by
    // this or by the client-only run, shows up here again.
    m.pico_kib = u1.pico_kib;
    // If agregar gave no id, a failed result takes its place, so the single check below covers
    // both failures.
    auto ruta = id ? g->ruta_completada(*id)
                   : tinda::Resultado<std::filesystem::path>(tinda::fallo("sin id"));
    if (!ruta) {
        std::fprintf(stderr, "el gestor no completó la descarga\n");
        // Returns with bytes at 0, so the line is still printed, at 0 MiB/s.
        return m;
    }
    m.bytes = std::filesystem::file_size(*ruta);
    std::filesystem::remove(*ruta);
    return m;
}

Medida con_cliente(const std::string& url, const std::string& ruta,
                   tinda::plataforma::ClienteHttp& cliente) {
    const auto u0 = uso(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    {
        // The inner block destroys the receiver before the clock is read, so closing the file is
        // part of the measured time and the size below is the final one.
        AArchivo r(ruta);
        const auto res = cliente.obtener(url, r);
        if (res.fin != tinda::plataforma::FinHttp::Terminada)
            std::fprintf(stderr, "falló: %s\n", res.error.c_str());
    }
    Medida m;
    m.reloj = segundos(t0);
    const auto u1 = uso(RUSAGE_SELF);
    m.cpu = u1.cpu - u0.cpu;
    m.pico_kib = u1.pico_kib;
    m.bytes = std::filesystem::file_size(ruta);
    std::filesystem::remove(ruta);
    return m;
}

Medida con_curl(const std::string& url, const std::string& ruta) {
    // Counts only children that have already been waited for. system waits for curl, so its CPU is
    // included, while the Python server, still running, stays out of the figure.
    const auto u0 = uso(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("curl -s -o '" + ruta + "' '" + url + "'").c_str());
    Medida m;
    m.reloj = segundos(t0);
    const auto u1 = uso(RUSAGE_CHILDREN);
    m.cpu = u1.cpu - u0.cpu;
    m.pico_kib = u1.pico_kib; // el mayor de los hijos esperados: curl
    if (rc != 0)
        std::fprintf(stderr, "curl salió con %d\n", rc);
    m.bytes = std::filesystem::file_size(ruta);
    std::filesystem::remove(ruta);
    return m;
}

} // namespace

// Starts the server as a child, learns its port from its first output line, runs the three
// contenders in each pass and finally stops the server and deletes the folder.
int main() {
    // Climbs two levels from this source file to the project root, so the path depends on where
    // the sources were at build time.
    const auto guion = std::filesystem::path(__FILE__).parent_path().parent_path() / "pruebas" /
                       "integracion_descargas" / "descargas_servidor.py";
    // entrada feeds the server's standard input and salida brings back its standard output; index
    // 0 is the reading end and 1 the writing end.
    int entrada[2];
    int salida[2];
    if (pipe(entrada) != 0 || pipe(salida) != 0)
        return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(entrada[0], 0);
        dup2(salida[1], 1);
        execlp("python3", "python3", guion.c_str(), static_cast<char*>(nullptr));
        // Reached only if python3 couldn't be started. _exit leaves the child without running the
        // exit handlers or flushing the buffers inherited from the parent.
        _exit(127);
    }
    close(entrada[0]);
    // While the parent kept this writing end open, the read below would never see the end of the
    // output if the server died early.
    close(salida[1]);
    std::string puerto;
    char c;
    // Waits until the server has written its whole first line, which is the port; reading byte by
    // byte consumes nothing after it.
    while (read(salida[0], &c, 1) == 1 && c != '\n')
        puerto.push_back(c);
    const std::string url = "http://127.0.0.1:" + puerto + "/grande/1073741824";
    const auto dir = std::filesystem::temp_directory_path() / "tinda-bench-1gib";
    std::filesystem::create_directories(dir);

    auto cliente = tinda::red_curl::crear_cliente_http();
    if (!cliente) {
        std::fprintf(stderr, "sin cliente: %s\n", cliente.error().c_str());
        return 1;
    }
    // Baseline for the peaks below: those of the manager and the client belong to this same
    // process and can't be lower.
    std::printf("pico RSS antes de empezar: %.1f MiB\n",
                static_cast<double>(uso(RUSAGE_SELF).pico_kib) / 1024);
    for (int pasada = 1; pasada <= 3; ++pasada) {
        std::printf("-- pasada %d\n", pasada);
        imprimir("gestor de descargas", con_gestor(url, dir, *cliente));
        imprimir("cliente HTTP solo", con_cliente(url, (dir / "cliente.bin").string(), **cliente));
        imprimir("curl -o", con_curl(url, (dir / "curl.bin").string()));
    }
    std::filesystem::remove_all(dir);
    close(entrada[1]);
    kill(pid, SIGTERM);
    // Collects the server after the signal, so that it has really ended when the program returns.
    waitpid(pid, nullptr, 0);
    return 0;
}
