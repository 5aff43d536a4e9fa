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
        {enlace, "data:text/html,hola", Marco::Principal, DecisionAccion::Preguntar},
        // Enlace de un iframe ajeno: navega dentro de sí; decide la respuesta si es principal.
        {enlace, "https://otro.example/", Marco::Ajeno, DecisionAccion::Aplazar},
        {enlace, "file:///etc/passwd", Marco::Ajeno, DecisionAccion::Aplazar},
        // Lo que no es enlace puede ser de cualquier marco.
        {otra, "https://chat.example.com/", Marco::Principal, DecisionAccion::Aplazar},
        {otra, "blob:https://chat.example.com/1234", Marco::Principal, DecisionAccion::Aplazar},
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
    };
    for (const auto& c : casos)
        EXPECT_EQ(marco_de(c.referer, c.documento), c.esperado)
            << c.referer.value_or("(sin Referer)") << " frente a " << c.documento;
}

} // namespace
} // namespace tinda::gtk
