/*
 * Keeps the user's lasting answers in a map by origin and type, and moves them to and from a
 * versioned JSON text. At startup cargar_recordados reads the file and hands its text to leer,
 * falling back to an empty map on any failure. During the run recordar changes memory alone, and
 * the caller must then call guardar_recordados, which rewrites the whole file from escribir.
 */
#include "nucleo/permisos/recordados.hpp"

#include <nlohmann/json.hpp>

#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda::permisos {

namespace fs = std::filesystem;
using plataforma::TipoPermiso;

namespace {

// These keys are part of the file format. Renaming one would make leer reject existing files that
// use it, losing their other entries as well.
constexpr std::string_view clave_microfono = "microfono";
constexpr std::string_view clave_camara = "camara";

bool clave_valida(std::string_view clave) {
    return clave == clave_microfono || clave == clave_camara;
}

} // namespace

// Looks up without inserting, so asking about an unknown origin leaves the map as it was.
Recordado Recordados::consultar(const std::string& origen, TipoPermiso tipo) const {
    auto it = mapa_.find(origen);
    if (it == mapa_.end())
        return Recordado::Nada;
    auto uno = [&](std::string_view clave) {
        auto r = it->second.find(std::string(clave));
        if (r == it->second.end())
            return Recordado::Nada;
        return r->second ? Recordado::Permitir : Recordado::Denegar;
    };
    switch (tipo) {
    case TipoPermiso::Microfono:
        return uno(clave_microfono);
    case TipoPermiso::Camara:
        return uno(clave_camara);
    case TipoPermiso::MicrofonoYCamara: {
        const auto m = uno(clave_microfono);
        const auto c = uno(clave_camara);
        // Denial is tested first. Microphone allowed and camera denied gives Denegar; microphone
        // allowed and camera unanswered gives Nada, so the user is asked about both again.
        if (m == Recordado::Denegar || c == Recordado::Denegar)
            return Recordado::Denegar;
        if (m == Recordado::Permitir && c == Recordado::Permitir)
            return Recordado::Permitir;
        return Recordado::Nada;
    }
    default:
        return Recordado::Nada;
    }
}

// A new answer replaces the earlier one. Answering for both devices writes two separate entries,
// so denying them together also denies a later request for the microphone alone.
bool Recordados::recordar(const std::string& origen, TipoPermiso tipo, bool permitir) {
    switch (tipo) {
    case TipoPermiso::Microfono:
        mapa_[origen][std::string(clave_microfono)] = permitir;
        return true;
    case TipoPermiso::Camara:
        mapa_[origen][std::string(clave_camara)] = permitir;
        return true;
    case TipoPermiso::MicrofonoYCamara:
        mapa_[origen][std::string(clave_microfono)] = permitir;
        mapa_[origen][std::string(clave_camara)] = permitir;
        return true;
    default:
        return false;
    }
}

// Flattens the nested map into one entry per origin and type. The map's sorted order and the
// ordered JSON make equal contents give identical text. Non-ASCII characters are written as
// escapes.
std::string Recordados::escribir() const {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (const auto& [origen, tipos] : mapa_)
        for (const auto& [tipo, permitir] : tipos)
            lista.push_back({{"origen", origen}, {"tipo", tipo}, {"permitir", permitir}});
    nlohmann::ordered_json raiz = {{"version", 1}, {"recordados", std::move(lista)}};
    return raiz.dump(2, ' ', true) + "\n";
}

Resultado<Recordados> Recordados::leer(std::string_view texto) {
    if (!es_utf8_valido(texto))
        return fallo("no es UTF-8");
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check turns into an error.
    auto raiz = nlohmann::json::parse(texto, nullptr, false);
    if (raiz.is_discarded() || !raiz.is_object())
        return fallo("no es un objeto JSON");
    auto v = raiz.find("version");
    // The type is checked as well as the value: "1" as a string or 1.0 is rejected just like 2.
    if (v == raiz.end() || !v->is_number_integer() || *v != 1)
        return fallo("versión desconocida");
    auto lista = raiz.find("recordados");
    if (lista == raiz.end() || !lista->is_array())
        return fallo("sin lista de recordados");
    Recordados r;
    for (const auto& e : *lista) {
        if (!e.is_object())
            return fallo("entrada que no es un objeto");
        auto origen = e.find("origen");
        auto tipo = e.find("tipo");
        auto permitir = e.find("permitir");
        // These type checks must come before the get_ref and get calls below, which throw if the
        // JSON type does not match.
        if (origen == e.end() || !origen->is_string() || tipo == e.end() || !tipo->is_string() ||
            permitir == e.end() || !permitir->is_boolean())
            return fallo("entrada incompleta");
        const auto& o = origen->get_ref<const std::string&>();
        const auto& t = tipo->get_ref<const std::string&>();
        // Solo orígenes tal como los serializa el programa: otra forma no coincidiría nunca.
        auto url = Url::analizar(o);
        if (!url || url->origen().opaco || url->origen().serializar() != o)
            return fallo("origen no válido");
        if (!clave_valida(t))
            return fallo("tipo no válido");
        // If an origin and type appear twice, the later entry wins.
        r.mapa_[o][t] = permitir->get<bool>();
    }
    return r;
}

// A missing folder gives a missing path, which the other functions accept: loading yields an empty
// map and saving returns an error, so answers last for this run alone.
std::optional<fs::path> ruta_recordados(const std::optional<fs::path>& carpeta_configuracion) {
    if (!carpeta_configuracion)
        return std::nullopt;
    return *carpeta_configuracion / "permisos.json";
}

Recordados cargar_recordados(const std::optional<fs::path>& ruta) {
    if (!ruta)
        return {};
    auto texto = leer_archivo(*ruta, tamano_maximo_recordados);
    if (!texto) {
        registro::aviso(registro::permisos,
                        "permisos recordados ilegibles, se volverá a preguntar: " + texto.error());
        return {};
    }
    // Two levels are told apart: the outer result failing means the file could not be read and is
    // logged, while an empty inner optional means there was no file, the normal case on a first
    // run, and stays silent.
    if (!*texto)
        return {};
    auto r = Recordados::leer(**texto);
    if (!r) {
        registro::aviso(registro::permisos,
                        "permisos recordados dañados, se volverá a preguntar: " + r.error());
        return {};
    }
    return std::move(*r);
}

// Writes the full contents each time, so the file matches memory after a successful save. Mode
// 0600 gives read and write to the owner and nothing to others.
Resultado<void> guardar_recordados(const std::optional<fs::path>& ruta,
                                   const Recordados& recordados) {
    if (!ruta)
        return fallo("sin carpeta de configuración");
    // Solo del usuario: dice a qué sitios dejó usar el micrófono y la cámara.
    return escribir_archivo_atomico(*ruta, recordados.escribir(), 0600);
}

} // namespace tinda::permisos
