#pragma once

// Un servidor HTTP de prueba en Python sobre 127.0.0.1: imprime su puerto en una línea y sale
// cuando se cierra su entrada estándar, así no sobrevive a una prueba que muere.

#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tinda::prueba {

class ServidorPython {
public:
    ServidorPython(const char* python, std::vector<std::string> argumentos) {
        int entrada[2];
        int salida[2];
        if (pipe(entrada) != 0 || pipe(salida) != 0)
            return;
        std::vector<char*> argv{const_cast<char*>(python)};
        for (auto& a : argumentos)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(entrada[0], 0);
            dup2(salida[1], 1);
            close(entrada[1]);
            close(salida[0]);
            execv(python, argv.data());
            _exit(127);
        }
        close(entrada[0]);
        close(salida[1]);
        entrada_ = entrada[1];
        std::string linea;
        char c;
        while (read(salida[0], &c, 1) == 1 && c != '\n')
            linea.push_back(c);
        close(salida[0]);
        puerto = linea.empty() ? 0 : std::stoi(linea);
    }
    ~ServidorPython() {
        if (entrada_ >= 0)
            close(entrada_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServidorPython(const ServidorPython&) = delete;
    ServidorPython& operator=(const ServidorPython&) = delete;

    std::string url(const std::string& ruta) const {
        return "http://127.0.0.1:" + std::to_string(puerto) + ruta;
    }
    int puerto = 0;

private:
    pid_t pid_ = -1;
    int entrada_ = -1;
};

} // namespace tinda::prueba
