/*
 * Pins down the interface labels in five languages: how a locale code picks a language, what the
 * keyed table holds, and what the positional texts say. Keyed lookups go through etiqueta, which
 * also fills in the brand, while texto returns its placeholders untouched for the caller to
 * replace. The expected strings are literals, so rewording a label means changing its case here
 * too. The tests share nothing but the constant list of languages, so their order does not matter.
 */
#include <string>

#include <gtest/gtest.h>

#include "nucleo/comun/etiquetas.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda {
namespace {

// The table and positional tests loop over this list. A new Idioma that is not added here would go
// through neither of them, and nothing would fail.
constexpr Idioma todos[] = {Idioma::es, Idioma::en, Idioma::pt, Idioma::fr, Idioma::de};

// A code selects a language only when its first part is exactly two letters, in either case, ended
// by "-", "_" or the end of the string. So "pt_PT-x" gives pt, while "eng" and "en.UTF-8" match
// nothing and fall back to Spanish.
TEST(Etiquetas, IdiomaDeCodigo) {
    struct Caso {
        const char* codigo;
        Idioma esperado;
    };
    // Spanish is also the fallback, so the "es-419" row alone cannot tell a recognised code from
    // an unknown one. The last row is an accented e plus n: two characters but three bytes, and it
    // must not pass for a two-letter code.
    const Caso casos[] = {
        {"en-GB", Idioma::en}, {"pt-BR", Idioma::pt},      {"fr_CA", Idioma::fr},
        {"EN", Idioma::en},    {"de-CH", Idioma::de},      {"de", Idioma::de},
        {"Fr", Idioma::fr},    {"pt_PT-x", Idioma::pt},    {"es-419", Idioma::es},
        {"it-IT", Idioma::es}, {"zh-Hans-CN", Idioma::es}, {"english", Idioma::es},
        {"", Idioma::es},      {"e", Idioma::es},          {"-en", Idioma::es},
        {"eng", Idioma::es},   {"en.UTF-8", Idioma::es},   {"\xC3\xA9n", Idioma::es},
    };
    for (const auto& c : casos)
        EXPECT_EQ(idioma_de_codigo(c.codigo), c.esperado) << '"' << c.codigo << '"';
}

// The keys are compared as a whole sequence, so a missing, repeated, extra or swapped row in one
// language fails even if its texts are right. Adding a label means adding its key here at the same
// position as in the five tables.
TEST(Etiquetas, MismasClavesEnElMismoOrden) {
    const std::vector<std::string_view> claves = {
        "acerca",
        "configuracion",
        "ocultar",
        "ocultar_otros",
        "mostrar_todo",
        "salir",
        "nuevo_mensaje",
        "archivo",
        "cerrar_ventana",
        "edicion",
        "deshacer",
        "rehacer",
        "cortar",
        "copiar",
        "pegar",
        "seleccionar_todo",
        "buscar",
        "ver",
        "recargar",
        "acercar",
        "alejar",
        "tamano_real",
        "pantalla_completa",
        "ir",
        "atras",
        "adelante",
        "conversacion_anterior",
        "conversacion_siguiente",
        "no_leida_siguiente",
        "organizacion",
        "ventana",
        "minimizar",
        "zoom",
        "traer_frente",
        "ayuda",
        "atajos",
    };
    for (Idioma idioma : todos) {
        std::vector<std::string_view> de_la_tabla;
        for (const auto& fila : tabla_etiquetas(idioma)) {
            de_la_tabla.push_back(fila.clave);
            EXPECT_FALSE(fila.texto.empty()) << fila.clave;
            // Accented letters may be written as byte escapes, where one wrong digit still
            // compiles; this check catches sequences that are not valid UTF-8.
            EXPECT_TRUE(es_utf8_valido(fila.texto)) << fila.clave;
            // Los puntos suspensivos son siempre U+2026, nunca tres puntos.
            EXPECT_EQ(fila.texto.find("..."), std::string_view::npos) << fila.clave;
        }
        EXPECT_EQ(de_la_tabla, claves) << static_cast<int>(idioma);
    }
}

TEST(Etiquetas, TextosExactos) {
    struct Caso {
        Idioma idioma;
        const char* clave;
        const char* esperado;
    };
    // Some literals are cut in two because a hex escape swallows every hex digit after it: in
    // "\xA9" followed by "duire", the d would join the escape and overflow a byte. Adjacent pieces
    // are joined only after their escapes are read, so the text is unchanged. Note also that the
    // German settings label has a space before the ellipsis, unlike the Spanish and English ones.
    const Caso casos[] = {
        {Idioma::es, "acerca", "Acerca de Tinda"},
        {Idioma::en, "acerca", "About Tinda"},
        {Idioma::fr, "acerca", "\xC3\x80 propos de Tinda"},
        {Idioma::de, "ocultar", "Tinda ausblenden"},
        {Idioma::pt, "salir", "Sair do Tinda"},
        {Idioma::es, "configuracion", "Configuraci\xC3\xB3n\xE2\x80\xA6"},
        {Idioma::en, "configuracion", "Settings\xE2\x80\xA6"},
        {Idioma::de, "configuracion", "Einstellungen \xE2\x80\xA6"},
        {Idioma::fr, "minimizar", "Réduire"},
        {Idioma::fr, "zoom",
         "R\xC3\xA9"
         "duire/agrandir"},
        {Idioma::de, "minimizar", "Minimieren"},
        {Idioma::de, "cerrar_ventana",
         "Fenster schlie\xC3\x9F"
         "en"},
        {Idioma::en, "pantalla_completa", "Enter Full Screen"},
        {Idioma::pt, "no_leida_siguiente", "Pr\xC3\xB3xima Conversa N\xC3\xA3o Lida"},
        // Sin "{marca}" el texto no cambia; "{n}" queda para el menú.
        {Idioma::es, "copiar", "Copiar"},
        {Idioma::de, "organizacion", "Organisation {n}"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(etiqueta(c.idioma, c.clave, "Tinda"), c.esperado) << c.clave;
}

// A key that is not in the table comes back as its own text, and that text still goes through the
// brand substitution. That is why "{marca} y {marca}" ends up as "Tinda y Tinda", which also shows
// that every occurrence is replaced and not just the first.
TEST(Etiquetas, ClaveDesconocidaYMarca) {
    EXPECT_EQ(etiqueta(Idioma::fr, "no_existe", "Tinda"), "no_existe");
    EXPECT_EQ(etiqueta(Idioma::de, "{marca} y {marca}", "Tinda"), "Tinda y Tinda");
    EXPECT_EQ(etiqueta(Idioma::en, "", "Tinda"), "");
    // La coincidencia es byte a byte: ni prefijos ni mayúsculas.
    EXPECT_EQ(etiqueta(Idioma::en, "acer", "Tinda"), "acer");
    EXPECT_EQ(etiqueta(Idioma::en, "Acerca", "Tinda"), "Acerca");
    // La marca vacía es lo que pasa el menú para organizacion.
    EXPECT_EQ(etiqueta(Idioma::es, "acerca", ""), "Acerca de ");
    // Un byte fuera de rango cae en la tabla española.
    EXPECT_EQ(etiqueta(static_cast<Idioma>(9), "ayuda", "Tinda"), "Ayuda");
}

// These texts are looked up by enumerator instead of by key, and {marca}, {v} and {n} must survive
// the lookup, since the callers fill them in.
TEST(Etiquetas, Posicionales) {
    struct Caso {
        TextoPosicional cual;
        Idioma idioma;
        const char* esperado;
    };
    const Caso casos[] = {
        {TextoPosicional::bandeja_abrir, Idioma::de,
         "{marca} \xC3\xB6"
         "ffnen"},
        {TextoPosicional::bandeja_al_iniciar, Idioma::fr, "Ouvrir \xC3\xA0 l'ouverture de session"},
        {TextoPosicional::bandeja_salir, Idioma::es, "Salir de {marca}"},
        {TextoPosicional::bandeja_al_dia, Idioma::en, "{marca} {v} is up to date"},
        {TextoPosicional::actualizacion_reiniciar, Idioma::pt, "Reiniciar para atualizar para {v}"},
        {TextoPosicional::actualizacion_lista_titulo, Idioma::fr, "{marca} {v} est pr\xC3\xAAte"},
        {TextoPosicional::actualizacion_lista_cuerpo, Idioma::pt,
         "Reinicie o {marca} pela barra de menus para us\xC3\xA1-la."},
        {TextoPosicional::descarga_guardada_titulo, Idioma::de, "Heruntergeladen"},
        {TextoPosicional::descarga_fallida_titulo, Idioma::es, "La descarga fall\xC3\xB3"},
        {TextoPosicional::descarga_fallida_cuerpo, Idioma::fr,
         "Impossible d'enregistrer {n}. R\xC3\xA9"
         "essayez."},
        {TextoPosicional::descarga_fallida_cuerpo, Idioma::en, "{n} couldn't be saved. Try again."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto(c.cual, c.idioma), c.esperado) << static_cast<int>(c.cual);

    // The loop covers 0 up to descarga_fallida_cuerpo, so it relies on that being the last
    // enumerator and on the values having no gaps. One added after it would go unchecked until
    // this bound is moved.
    for (int i = 0; i <= static_cast<int>(TextoPosicional::descarga_fallida_cuerpo); ++i) {
        for (Idioma idioma : todos) {
            const auto t = texto(static_cast<TextoPosicional>(i), idioma);
            EXPECT_FALSE(t.empty()) << i;
            EXPECT_TRUE(es_utf8_valido(t)) << i;
        }
    }

    // Los llamadores sustituyen: primero la marca, luego la versión.
    EXPECT_EQ(
        sustituir(sustituir(texto(TextoPosicional::bandeja_al_dia, Idioma::es), "marca", "Tinda"),
                  "v", "0.4.2"),
        "Tinda 0.4.2 est\xC3\xA1 al d\xC3\xAD"
        "a");
}

} // namespace
} // namespace tinda
