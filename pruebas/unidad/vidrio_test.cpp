#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "escena.hpp"
#include "nucleo/ajustes/ajustes.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/vidrio/vidrio.hpp"
#include "plataforma_falsa/falsa.hpp"

namespace tinda {
namespace {

namespace fs = std::filesystem;

struct Escena : prueba::Escena {
    fs::path archivo = tmp.ruta() / "ajustes.json";
    Escena() { con_ajustes(); }
    // Cada guardado pone un archivo nuevo (temporal renombrado encima): cambia el nodo.
    ino_t nodo() const {
        struct stat s {};
        return ::stat(archivo.c_str(), &s) == 0 ? s.st_ino : 0;
    }
};

// Guardar vuelca a disco en el hilo principal: lo que no cambia no se escribe, pero lo que
// la memoria tiene y el archivo no (tras un guardado fallido) sí.
TEST(Vidrio, SoloSeEscribeLoQueCambia) {
    Escena e;
    ASSERT_TRUE(vidrio::tinda_vidrio(e.app, true, 70));
    const ino_t primero = e.nodo();
    ASSERT_NE(primero, 0u) << "el primer guardado crea el archivo";

    struct Caso {
        bool activo;
        std::optional<std::int64_t> intensidad;
        bool escribe;
    };
    const Caso casos[] = {
        {true, 70, false},           {true, std::nullopt, false},
        {false, std::nullopt, true}, {false, std::nullopt, false},
        {false, 40, true},           {false, 40, false},
    };
    ino_t antes = primero;
    for (const auto& c : casos) {
        auto r = vidrio::tinda_vidrio(e.app, c.activo, c.intensidad);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(e.nodo() != antes, c.escribe) << c.activo << " " << c.intensidad.value_or(-1);
        antes = e.nodo();
    }
    EXPECT_EQ(leer_archivo(e.archivo), ajustes::escribir_ajustes({false, 40, std::nullopt, 1.0}));

    // Falla un guardado: la memoria cambia y el archivo no. Repetir lo mismo sí escribe.
    fs::remove(e.archivo);
    fs::create_directory(e.archivo);
    auto fallido = vidrio::tinda_vidrio(e.app, true, 40);
    ASSERT_FALSE(fallido);
    EXPECT_EQ(fallido.error(), "no_se_guardo");
    fs::remove(e.archivo);
    ASSERT_TRUE(vidrio::tinda_vidrio(e.app, true, 40));
    EXPECT_EQ(leer_archivo(e.archivo), ajustes::escribir_ajustes({true, 40, std::nullopt, 1.0}));
}

} // namespace
} // namespace tinda
