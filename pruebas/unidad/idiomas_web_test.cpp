#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nucleo/comun/idiomas_web.hpp"

namespace tinda {
namespace {

using Lista = std::vector<std::string>;

// navigator.languages nunca lleva "C" ni algo que Intl rechace, y empieza por la interfaz.
TEST(IdiomasWeb, EtiquetasParaLaPagina) {
    struct Caso {
        Idioma interfaz;
        Lista preferidos;
        Lista web;
    };
    const Caso casos[] = {
        // LANG=C.UTF-8 sin LANGUAGE: idiomas_preferidos no da nada y la interfaz es es.
        {Idioma::es, {}, {"es"}},
        {Idioma::en, {"en_US"}, {"en-US"}},
        {Idioma::fr, {"fr_CA", "en"}, {"fr-CA", "en"}},
        // La interfaz delante aunque el sistema la ponga después, con su región.
        {Idioma::pt, {"en_GB", "pt_BR", "pt_PT"}, {"pt-BR", "en-GB", "pt-PT"}},
        {Idioma::es, {"it_IT"}, {"es", "it-IT"}},
        {Idioma::de, {"de_AT", "de_AT", "de"}, {"de-AT", "de"}},
        // Lo que no es idioma[_REGIÓN] se salta; la región en cifras vale.
        {Idioma::es,
         {"C", "POSIX", "x", "english", "en_USA", "es_419", "zh_TW", "sr_RS", "EN_gb", "ca-ES"},
         {"es-419", "zh-TW", "sr-RS", "en-GB", "ca-ES"}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(idiomas_para_la_web(c.interfaz, c.preferidos), c.web)
            << codigo_de_idioma(c.interfaz) << " " << testing::PrintToString(c.preferidos);
}

TEST(IdiomasWeb, Diccionarios) {
    const Lista todos{"de_AT", "de_DE", "en_GB", "en_US", "es",   "es_ES",
                      "es_MX", "fr_FR", "it_IT", "pt_BR", "pt_PT"};
    struct Caso {
        Idioma interfaz;
        Lista preferidos;
        Lista instalados;
        Lista elegidos;
    };
    const Caso casos[] = {
        // El de la región pedida; sin región, el general; si no, el habitual.
        {Idioma::es, {"es_MX"}, todos, {"es_MX"}},
        {Idioma::es, {}, todos, {"es"}},
        {Idioma::es, {}, {"es_AR", "es_ES"}, {"es_ES"}},
        {Idioma::en, {"en"}, todos, {"en_US"}},
        {Idioma::pt, {}, todos, {"pt_BR"}},
        {Idioma::de, {"de_CH"}, todos, {"de_DE"}},
        // Sin el habitual, el primero de ese idioma.
        {Idioma::fr, {}, {"fr_CA", "fr_BE"}, {"fr_BE"}},
        // Uno por idioma, en orden, y los que faltan se saltan.
        {Idioma::en,
         {"en_GB", "it_IT", "en_US", "nl_NL", "fr"},
         todos,
         {"en_GB", "it_IT", "fr_FR"}},
        {Idioma::es, {"de_DE"}, {"en_US"}, {}},
        {Idioma::es, {"en_US"}, {"en_US"}, {"en_US"}},
        // Como mucho cuatro.
        {Idioma::es,
         {"en_US", "fr_FR", "de_DE", "it_IT", "pt_BR"},
         todos,
         {"es", "en_US", "fr_FR", "de_DE"}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(diccionarios_ortografia(c.interfaz, c.preferidos, c.instalados), c.elegidos)
            << codigo_de_idioma(c.interfaz) << " " << testing::PrintToString(c.preferidos);
}

} // namespace
} // namespace tinda
