/*
 * Turns the update server's JSON into a checked structure, picks the package for a platform and
 * holds that choice against the signed comment. analizar_manifiesto yields the Manifiesto that
 * elegir_paquete reads, trying platform keys in the order given, such as those from
 * claves_plataforma. The PaqueteElegido it returns is what comprobar_comentario compares with the
 * signed text. sustituir_variables stands apart and fills in endpoint templates. The functions
 * share no state and report failures through Resultado.
 */
#include "nucleo/actualizador/manifiesto.hpp"

#include "nucleo/comun/json.hpp"

namespace tinda::actualizador {

namespace {

using nlohmann::json;

// Texto opcional: ausente o null no es error; otro tipo sí.
Resultado<std::optional<std::string>> texto_opcional(const json& o, const char* clave,
                                                     const std::string& donde = "") {
    // The outer Resultado carries a wrong type and the inner optional carries absence, so callers
    // test both. An empty string counts as present here; donde is text added to the error to say
    // which entry was being read.
    auto it = o.find(clave);
    if (it == o.end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string())
        return fallo("el campo \"" + std::string(clave) + "\"" + donde + " no es un texto");
    return std::optional<std::string>(it->get<std::string>());
}

} // namespace

Resultado<Manifiesto> analizar_manifiesto(std::string_view texto) {
    auto analizado = analizar_json(texto);
    if (!analizado)
        return fallo("el manifiesto " + analizado.error());
    json& j = *analizado;
    if (!j.is_object())
        return fallo("el manifiesto no es un objeto JSON");
    Manifiesto m;
    auto version = texto_opcional(j, "version");
    if (!version)
        return fallo(version.error());
    // "name" is read when "version" is absent or null. An empty "version" does not fall back to
    // it: it goes on and fails in analizar_version.
    if (!*version) {
        auto nombre = texto_opcional(j, "name");
        if (!nombre)
            return fallo(nombre.error());
        version = *nombre;
    }
    if (!*version)
        return fallo("falta el campo \"version\" en el manifiesto");
    // The text is kept untouched beside its parsed form, because comprobar_comentario compares it
    // literally.
    m.version = **version;
    auto analizada = analizar_version(m.version);
    if (!analizada)
        return fallo(analizada.error());
    m.analizada = *analizada;
    // The pairs point at members of m, so the loop writes straight into it. A wrong type in one of
    // these fields rejects the whole manifest, even if a platform entry would have been enough.
    for (auto [clave, destino] : {std::pair{"notes", &m.notas}, std::pair{"pub_date", &m.fecha},
                                  std::pair{"url", &m.url}, std::pair{"signature", &m.firma}}) {
        auto t = texto_opcional(j, clave);
        if (!t)
            return fallo(t.error());
        *destino = *t;
    }
    // The entries inside are not checked here; elegir_paquete checks the one it selects. If the
    // field is absent, plataformas stays null, hence the is_object test there.
    if (auto it = j.find("platforms"); it != j.end() && !it->is_null()) {
        if (!it->is_object())
            return fallo("el campo \"platforms\" no es un objeto");
        m.plataformas = std::move(*it); // mover: copiar JSON de fuera es recursivo
    }
    return m;
}

std::vector<std::string> claves_plataforma(std::string_view sistema, std::string_view arquitectura,
                                           const std::optional<std::string>& tipo_paquete) {
    // With "linux", "x86_64" and "deb" the result is "linux-x86_64-deb", then "linux-x86_64". The
    // general key must stay last, since elegir_paquete names it in its errors.
    const std::string base = std::string(sistema) + "-" + std::string(arquitectura);
    if (tipo_paquete && !tipo_paquete->empty())
        return {base + "-" + *tipo_paquete, base};
    return {base};
}

Resultado<PaqueteElegido>
elegir_paquete(const Manifiesto& m, const std::vector<std::string>& claves, bool admite_general) {
    PaqueteElegido p{m.version, {}, {}};
    // The guard matters: back() on an empty list is undefined behaviour.
    const std::string general = claves.empty() ? std::string() : claves.back();
    if (m.plataformas.is_object()) {
        // The first key found decides. If its entry is malformed or lacks a field, the error is
        // returned at once, without trying the next key or the top-level fields.
        for (const auto& clave : claves) {
            auto it = m.plataformas.find(clave);
            if (it == m.plataformas.end())
                continue;
            const std::string donde = " de \"" + clave + "\"";
            if (!it->is_object())
                return fallo("el campo \"platforms\"" + donde + " no es un objeto");
            auto url = texto_opcional(*it, "url", donde);
            if (!url)
                return fallo(url.error());
            auto firma = texto_opcional(*it, "signature", donde);
            if (!firma)
                return fallo(firma.error());
            // Empty strings count as missing, so a returned package has both an address and a
            // signature.
            if (!*url || (*url)->empty())
                return fallo("falta el campo \"url\" para " + clave);
            if (!*firma || (*firma)->empty())
                return fallo("falta el campo \"signature\" para " + clave);
            p.url = **url;
            p.firma = **firma;
            return p;
        }
    }
    if (!admite_general || !m.url || m.url->empty())
        return fallo("falta el campo \"url\" para " + general);
    if (!m.firma || m.firma->empty())
        return fallo("falta el campo \"signature\" para " + general);
    p.url = *m.url;
    p.firma = *m.firma;
    return p;
}

std::string nombre_de_archivo(const Url& url) {
    const auto ruta = url.pathname();
    // A path "/v2/tinda.tar.gz" gives "tinda.tar.gz"; one ending in "/" gives an empty name.
    const auto barra = ruta.rfind('/');
    return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

Resultado<void> comprobar_comentario(std::string_view comentario, const PaqueteElegido& p,
                                     std::string_view archivo, const Version& actual) {
    // "tinda <versión> <archivo>", separados por un espacio: lo que escribe publicar.sh.
    std::vector<std::string_view> partes;
    // Two spaces in a row produce an empty part, so "tinda  1.2.0 a" has four parts and is
    // refused, as is a file name with a space inside.
    while (!comentario.empty()) {
        const auto espacio = comentario.find(' ');
        partes.push_back(comentario.substr(0, espacio));
        if (espacio == std::string_view::npos)
            break;
        comentario.remove_prefix(espacio + 1);
    }
    if (partes.size() != 3 || partes[0] != "tinda")
        return fallo("el comentario firmado no nombra la versión y el archivo del paquete");
    // Compared as text, so the build part counts here: "1.2.0+1" does not match "1.2.0", although
    // comparar treats them as equal.
    if (partes[1] != p.version)
        return fallo("el comentario firmado es de la versión " + std::string(partes[1]) +
                     ", no de la " + p.version + " del manifiesto");
    if (partes[2] != archivo)
        return fallo("el comentario firmado es del archivo " + std::string(partes[2]) + ", no de " +
                     std::string(archivo));
    auto firmada = analizar_version(partes[1]);
    if (!firmada)
        return fallo("la versión firmada no es válida: " + firmada.error());
    // An equal version is refused too. With 1.2.0 installed, a signed 1.2.0-rc.1 also fails,
    // because a prerelease sorts before its release.
    if (comparar(*firmada, actual) <= 0)
        return fallo("la versión firmada " + std::string(partes[1]) +
                     " no es más nueva que la instalada");
    return {};
}

std::string sustituir_variables(std::string endpoint, const VariablesEndpoint& v) {
    for (auto [clave, valor] :
         {std::pair<std::string_view, const std::string*>{"{{current_version}}", &v.version_actual},
          {"{{target}}", &v.sistema},
          {"{{arch}}", &v.arquitectura},
          {"{{bundle_type}}", &v.tipo_paquete}}) {
        // The search resumes after the inserted value, so a value that contains its own
        // placeholder is not expanded again and the loop ends.
        for (auto pos = endpoint.find(clave); pos != std::string::npos;
             pos = endpoint.find(clave, pos + valor->size()))
            endpoint.replace(pos, clave.size(), *valor);
    }
    return endpoint;
}

} // namespace tinda::actualizador
