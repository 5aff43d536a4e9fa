#include "nucleo/descargas/navegador.hpp"

#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/descargas/gestor.hpp"
#include "nucleo/descargas/nombres.hpp"

namespace tinda::descargas {

namespace {

// El último componente, si es un nombre de verdad ("", "." y ".." no lo son).
std::optional<std::string> nombre_simple(const std::filesystem::path& ruta) {
    auto n = ruta.filename().string();
    if (n.empty() || n == "." || n == "..")
        return std::nullopt;
    return n;
}

} // namespace

std::optional<std::filesystem::path> destino_del_navegador(plataforma::Aplicacion& app,
                                                           std::string_view propuesto) {
    auto nombre = nombre_simple(std::filesystem::path(std::string(propuesto)));
    if (!nombre || !es_utf8_valido(*nombre))
        nombre = "descarga";
    auto carpeta = app.carpeta_descargas();
    if (!carpeta) {
        registro::aviso(registro::lib, "sin carpeta de descargas: " + carpeta.error());
        return std::nullopt;
    }
    // Unas reservas vacías y desechables: solo cuenta lo que hay en disco.
    Reservas solo_disco;
    return destino_libre(*carpeta, *nombre, solo_disco);
}

void fin_descarga_del_navegador(plataforma::Aplicacion& app, const std::string& url,
                                const std::optional<std::filesystem::path>& ruta, bool ok) {
    const std::string mostrada = ruta ? "\"" + utf8_con_sustitutos(ruta->string()) + "\"" : "None";
    registro::info(registro::lib, std::string("descarga ") + (ok ? "terminada" : "fallida") +
                                      " → " + mostrada);
    std::string nombre;
    if (auto n = ruta ? nombre_simple(*ruta) : std::nullopt) {
        nombre = utf8_con_sustitutos(*n);
    } else if (auto u = Url::analizar(url); u && !u->ruta_opaca()) {
        const auto camino = u->pathname();
        if (!camino.empty() && camino.front() == '/')
            nombre = camino.substr(camino.rfind('/') + 1);
    }
    avisar_descarga(app, nombre, ok);
}

} // namespace tinda::descargas
