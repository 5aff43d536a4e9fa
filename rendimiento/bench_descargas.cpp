// Coste de construir y serializar la carga de "tinda:descargas", que se emite en cada cambio
// de estado y como mucho cada 250 ms por descarga en curso.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "nucleo/descargas/gestor.hpp"

namespace {

using tinda::descargas::DescargaVista;
using tinda::descargas::EstadoDescarga;
using tinda::descargas::MotivoFallo;

// Builds n varied downloads, from the highest number to the lowest. Even ones carry a thumbnail,
// each has half its bytes received, and i % 5 rotates the states; number 7, for instance, has no
// thumbnail and state 2.
std::vector<DescargaVista> lista(std::size_t n) {
    std::vector<DescargaVista> r;
    for (std::size_t i = n; i >= 1; --i) {
        DescargaVista v;
        v.id = "d" + std::to_string(i);
        v.archivo = "archivo-" + std::to_string(i * 7919);
        v.nombre = "informe trimestral " + std::to_string(i) + ".pdf";
        if (i % 2 == 0)
            v.miniatura = "https://cdn.example.com/miniaturas/" + std::to_string(i) + ".png";
        v.total = 1048576 * i;
        v.recibidos = 524288 * i;
        v.estado = static_cast<EstadoDescarga>(i % 5);
        // Only a failed download carries a reason, so the optional field is serialized in some
        // entries and not in others.
        if (v.estado == EstadoDescarga::fallida)
            v.motivo = MotivoFallo::servidor;
        r.push_back(std::move(v));
    }
    return r;
}

// The list is built outside the loop, so only the serialization is timed. Adding up the text sizes
// lets the result be given as bytes per second.
void carga(benchmark::State& estado) {
    const auto vistas = lista(static_cast<std::size_t>(estado.range(0)));
    std::size_t bytes = 0;
    for (auto _ : estado) {
        auto texto = tinda::descargas::carga_descargas(vistas, std::nullopt);
        bytes += texto.size();
        benchmark::DoNotOptimize(texto);
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(carga)->Arg(10)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
