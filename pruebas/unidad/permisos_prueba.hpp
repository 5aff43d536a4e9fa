#pragma once

// Los permisos de un archivo y la umask, para las pruebas de lo que se crea solo del usuario.

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tinda::prueba {

inline unsigned modo(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Cambia la umask mientras vive: lo que no fija sus permisos saldría con los de siempre.
struct Umask {
    explicit Umask(mode_t m) : antes(::umask(m)) {}
    ~Umask() { ::umask(antes); }
    mode_t antes;
};

} // namespace tinda::prueba
