#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "plataforma_gtk/guardas_gtk.hpp"

namespace tinda::gtk {
namespace {

// Un GError pasa a texto una sola vez: con su contexto delante, el respaldo si no hay error, y
// queda liberado y nulo para que el g_autoptr de quien llama no lo libere otra vez.
TEST(GuardasGtk, UnGErrorPasaATextoYSeLibera) {
    struct Caso {
        const char* mensaje; // nullptr: sin error
        const char* contexto;
        const char* respaldo;
        std::string esperado;
    };
    const Caso casos[] = {
        {"no existe", "", "error desconocido", "no existe"},
        {"no existe", "no se pudo abrir", "x", "no se pudo abrir: no existe"},
        {"", "contexto", "x", "contexto: "},
        {nullptr, "", "sin grupo", "sin grupo"},
        {nullptr, "no se pudo encolar un trabajo", "sin grupo",
         "no se pudo encolar un trabajo: sin grupo"},
        {"línea 1: «ñ» %s %n", "", "x", "línea 1: «ñ» %s %n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado);
        auto crear = [&]() -> GError* {
            return c.mensaje != nullptr
                       ? g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, c.mensaje)
                       : nullptr;
        };
        g_autoptr(GError) error = crear();
        EXPECT_EQ(texto_gerror(error, c.contexto, c.respaldo), c.esperado);
        EXPECT_EQ(error, nullptr);

        g_autoptr(GError) otro = crear();
        const Resultado<void> r = fallo_gerror(otro, c.contexto, c.respaldo);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.esperado);
        EXPECT_EQ(otro, nullptr);
    }
}

} // namespace
} // namespace tinda::gtk
