/*
 * Measures URL parsing in two ways: over the whole urltestdata.json collection, with its odd and
 * invalid inputs, and over a single ordinary URL. The collection is read and its bases are parsed
 * before the timed loop, so only the parsing of each input counts.
 */
#include "nucleo/comun/url.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

struct Caso {
    std::string entrada;
    std::optional<tinda::Url> base;
};

// Todas las entradas de urltestdata.json con su base ya analizada.
std::vector<Caso> cargar_casos() {
    std::ifstream f(std::string(TINDA_DATOS_URL) + "/urltestdata.json", std::ios::binary);
    std::stringstream texto;
    texto << f.rdbuf();
    // With exceptions turned off, invalid or missing JSON gives a discarded value, which isn't an
    // array, so the function returns an empty list.
    const auto datos = nlohmann::json::parse(texto.str(), nullptr, false);
    std::vector<Caso> casos;
    if (!datos.is_array()) {
        return casos;
    }
    for (const auto& caso : datos) {
        // The collection mixes plain strings, used as remarks, with the test objects.
        if (!caso.is_object()) {
            continue;
        }
        const auto entrada = caso.find("input");
        if (entrada == caso.end() || !entrada->is_string()) {
            continue;
        }
        Caso c{entrada->get<std::string>(), std::nullopt};
        if (const auto texto_base = caso.find("base");
            texto_base != caso.end() && texto_base->is_string()) {
            auto base = tinda::Url::analizar(texto_base->get<std::string>());
            if (!base) {
                // Without a valid base the input can't be resolved against it, so the case is
                // dropped.
                continue;
            }
            c.base = std::move(*base);
        }
        casos.push_back(std::move(c));
    }
    return casos;
}

void analizar_urltestdata(benchmark::State& estado) {
    const auto casos = cargar_casos();
    if (casos.empty()) {
        estado.SkipWithError("no se pudo leer urltestdata.json");
        return;
    }
    for (auto _ : estado) {
        for (const auto& c : casos) {
            auto url = tinda::Url::analizar(c.entrada, c.base ? &*c.base : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    // Counts one item per URL and not per pass over the list, so the rate can be compared with the
    // benchmark below.
    estado.SetItemsProcessed(estado.iterations() * static_cast<std::int64_t>(casos.size()));
}
BENCHMARK(analizar_urltestdata);

// Lo habitual: URL absolutas ASCII sin nada raro, con y sin href.
void analizar_url_comun(benchmark::State& estado) {
    const std::string entrada =
        "https://usuario@www.example.com:8443/ruta/a/recurso.html?q=1&r=dos#frag";
    for (auto _ : estado) {
        auto url = tinda::Url::analizar(entrada);
        benchmark::DoNotOptimize(url);
        if (estado.range(0) != 0) {
            auto href = url->href();
            benchmark::DoNotOptimize(href);
        }
    }
    estado.SetItemsProcessed(estado.iterations());
}
// 0 measures parsing alone and 1 adds building the href, so the difference is the cost of
// serializing.
BENCHMARK(analizar_url_comun)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
