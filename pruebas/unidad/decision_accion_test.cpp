#include <gtest/gtest.h>

#include "plataforma_gtk/decision_accion.hpp"

namespace tinda::gtk {
namespace {

using plataforma::Marco;

TEST(DecisionAccion, Tabla) {
    constexpr bool enlace = true;
    constexpr bool otra = false; // script, recarga, historial, carga de iframe
    struct Caso {
        bool enlace_o_formulario;
        const char* url;
        Marco marco;
        DecisionAccion esperada;
    };
    const Caso casos[] = {
        // El host de órdenes no lo carga ningún marco, por enlace ni por script.
        {enlace, "tinda-app://ipc/tinda_version", Marco::Principal, DecisionAccion::Ignorar},
        {otra, "tinda-app://ipc/x", Marco::Ajeno, DecisionAccion::Ignorar},
        // Lo que no se entiende lo pesa el núcleo.
        {otra, "no es una url", Marco::Ajeno, DecisionAccion::Preguntar},
        // Sin respuesta que esperar: ahora, venga de donde venga.
        {otra, "mailto:ana@example.com", Marco::Ajeno, DecisionAccion::Preguntar},
        {enlace, "tinda://t/ws1/c/conv9", Marco::Ajeno, DecisionAccion::Preguntar},
        {otra, "javascript:alert(1)", Marco::Desconocido, DecisionAccion::Preguntar},
        // Enlace o formulario del documento, o de quien no se sabe: ya.
        {enlace, "https://chat.example.com/otra", Marco::Principal, DecisionAccion::Preguntar},
        {enlace, "https://otro.example/", Marco::Desconocido, DecisionAccion::Preguntar},
        {enlace, "tinda-app://localhost/index.html", Marco::Principal, DecisionAccion::Preguntar},
        // Enlace de un iframe ajeno: navega dentro de sí; decide la respuesta si es principal.
        {enlace, "https://otro.example/", Marco::Ajeno, DecisionAccion::Aplazar},
        {enlace, "file:///etc/passwd", Marco::Ajeno, DecisionAccion::Aplazar},
        // Lo que no es enlace puede ser de cualquier marco.
        {otra, "https://chat.example.com/", Marco::Principal, DecisionAccion::Aplazar},
        {otra, "blob:https://chat.example.com/1234", Marco::Principal, DecisionAccion::Aplazar},
        // Un enlace a lo que hizo la página puede ser una descarga ("download"): si es para
        // mostrarlo, se rechaza en la respuesta.
        {enlace, "data:text/html,hola", Marco::Principal, DecisionAccion::Aplazar},
        {enlace, "blob:https://chat.example.com/1234", Marco::Principal, DecisionAccion::Aplazar},
        {enlace, "DATA:,x", Marco::Desconocido, DecisionAccion::Aplazar},
        // about:blank y about:srcdoc son de submarcos, también tras un clic.
        {enlace, "about:blank", Marco::Principal, DecisionAccion::Aplazar},
    };
    for (const auto& c : casos)
        EXPECT_EQ(decidir_accion(c.enlace_o_formulario, c.url, c.marco), c.esperada)
            << c.url << (c.enlace_o_formulario ? " (enlace)" : "") << " marco "
            << static_cast<int>(c.marco);
}

TEST(DecisionAccion, MarcoPorReferer) {
    const std::string documento = "https://chat.example.com/app";
    struct Caso {
        std::optional<std::string> referer;
        std::string documento;
        Marco esperado;
        std::string destino = "https://chat.example.com/x";
    };
    const Caso casos[] = {
        {"https://chat.example.com/otra?x=1", documento, Marco::Principal},
        {"https://CHAT.example.com:443/", documento, Marco::Principal},
        {"https://chat.example.com:8443/", documento, Marco::Ajeno},
        {"http://chat.example.com/", documento, Marco::Ajeno},
        {"https://anuncios.example/", documento, Marco::Ajeno},
        // Sin Referer (no-referrer, o de https a http), o sin documento que comparar.
        {std::nullopt, documento, Marco::Desconocido},
        {"", documento, Marco::Desconocido},
        {"no es una url", documento, Marco::Desconocido},
        {"https://chat.example.com/", "", Marco::Desconocido},
        // Un blob: es del origen que lo creó, llegue o no el Referer.
        {std::nullopt, documento, Marco::Principal, "blob:https://chat.example.com/5f1e"},
        {"https://anuncios.example/", documento, Marco::Principal,
         "blob:https://CHAT.example.com:443/5f1e"},
        {"https://chat.example.com/", documento, Marco::Ajeno,
         "blob:https://anuncios.example/5f1e"},
        {std::nullopt, documento, Marco::Ajeno, "blob:null/5f1e"}, // iframe con sandbox
        {std::nullopt, documento, Marco::Ajeno, "blob:http://chat.example.com/5f1e"},
        // data: no dice de quién es: lo dice el Referer, si llega.
        {std::nullopt, documento, Marco::Desconocido, "data:text/plain,hola"},
        {"https://chat.example.com/", documento, Marco::Principal, "data:text/plain,hola"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(marco_de(c.referer, c.documento, c.destino), c.esperado)
            << c.referer.value_or("(sin Referer)") << " frente a " << c.documento << " hacia "
            << c.destino;
}

TEST(DecisionAccion, RespuestaQueSeGuarda) {
    struct Caso {
        const char* url;
        bool se_puede_mostrar;
        bool guardar;
    };
    const Caso casos[] = {
        // Lo que hizo la página y la vista no sabe mostrar: se guarda.
        {"blob:https://chat.example.com/5f1e", false, true},
        {"data:application/octet-stream;base64,AAEC", false, true},
        // Lo que sabe mostrar lo decide la política (que rechaza mostrarlo).
        {"blob:https://chat.example.com/5f1e", true, false},
        {"data:text/html,hola", true, false},
        // Lo demás sigue su camino de siempre.
        {"https://chat.example.com/informe.zip", false, false},
        {"file:///etc/passwd", false, false},
        {"no es una url", false, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(guardar_respuesta(c.url, c.se_puede_mostrar), c.guardar)
            << c.url << (c.se_puede_mostrar ? " (se puede mostrar)" : "");
}

} // namespace
} // namespace tinda::gtk
