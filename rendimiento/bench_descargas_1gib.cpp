// 1 GiB por loopback: el cliente de las descargas (libcurl, búfer de 512 KiB) escribiendo a un
// archivo, frente a `curl -o`. Arranca el servidor de las pruebas de integración y mide una
// vez cada uno; no es un benchmark de Google (una pasada ya tarda lo suyo).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nucleo/descargas/cliente_http.hpp"

namespace {

using tinda::descargas::ReceptorHttp;

class AArchivo : public ReceptorHttp {
public:
    explicit AArchivo(const std::string& ruta)
        : fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
    ~AArchivo() override {
        if (fd >= 0)
            ::close(fd);
    }
    bool cabecera(long estado, std::optional<std::uint64_t>) override {
        return fd >= 0 && estado == 200;
    }
    bool datos(const char* b, std::size_t n) override {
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

} // namespace

int main() {
    const auto guion = std::filesystem::path(__FILE__).parent_path().parent_path() / "pruebas" /
                       "integracion_descargas" / "descargas_servidor.py";
    int entrada[2];
    int salida[2];
    if (pipe(entrada) != 0 || pipe(salida) != 0)
        return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(entrada[0], 0);
        dup2(salida[1], 1);
        execlp("python3", "python3", guion.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(entrada[0]);
    close(salida[1]);
    std::string puerto;
    char c;
    while (read(salida[0], &c, 1) == 1 && c != '\n')
        puerto.push_back(c);
    const std::string url = "http://127.0.0.1:" + puerto + "/grande/1073741824";
    const auto dir = std::filesystem::temp_directory_path();
    const auto a = (dir / "tinda-bench-cliente.bin").string();
    const auto b = (dir / "tinda-bench-curl.bin").string();

    auto cliente = tinda::descargas::crear_cliente_http();
    if (!cliente) {
        std::fprintf(stderr, "sin cliente: %s\n", cliente.error().c_str());
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    {
        AArchivo r(a);
        const auto res = (*cliente)->obtener(url, r);
        if (res.fin != tinda::descargas::FinHttp::Terminada)
            std::fprintf(stderr, "falló: %s\n", res.error.c_str());
    }
    const double s_cliente = segundos(t0);
    t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("curl -s -o '" + b + "' '" + url + "'").c_str());
    const double s_curl = segundos(t0);
    const double gib_a = static_cast<double>(std::filesystem::file_size(a)) / (1 << 30);
    std::printf("cliente de descargas: %.2f s (%.0f MiB/s)\n", s_cliente, 1024 * gib_a / s_cliente);
    std::printf("curl -o (rc %d):       %.2f s (%.0f MiB/s)\n", rc, s_curl,
                1024.0 * static_cast<double>(std::filesystem::file_size(b)) / (1 << 30) / s_curl);
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    close(entrada[1]);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 0;
}
