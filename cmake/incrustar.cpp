// Herramienta de compilación: comprime con Brotli el contenido local y lo escribe como un
// archivo C++ con una tabla de recursos.
// Uso: incrustar <salida.cpp> <archivo> <ruta> <tipo mime> [<archivo> <ruta> <tipo> ...]

#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each resource passes through memory twice: its compressed bytes are appended to cpp as an array,
// and its row to tabla, which is joined on after the loop because the rows refer to arrays that
// must already be declared.
int main(int argc, char** argv) {
    // After the program name and output path, arguments come in threes: one resource gives argc 5,
    // and (5 - 2) % 3 is 0.
    if (argc < 2 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "uso: incrustar salida.cpp (archivo ruta mime)...\n");
        return 2;
    }
    std::string cpp = "// Generado al compilar: contenido local comprimido con Brotli.\n"
                      "#include \"nucleo/comun/recursos_incrustados.hpp\"\n"
                      "namespace tinda::detalle {\nnamespace {\n";
    std::string tabla;
    for (int i = 2, n = 0; i < argc; i += 3, ++n) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "incrustar: no se pudo leer %s\n", argv[i]);
            return 1;
        }
        // The extra parentheses around the first iterator stop this from being parsed as a
        // function declaration.
        std::string datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> salida(BrotliEncoderMaxCompressedSize(datos.size()) + 1024);
        // Goes in as the buffer's capacity and comes back as the compressed length, so later code
        // must use tam, not salida.size().
        size_t tam = salida.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                   datos.size(), reinterpret_cast<const uint8_t*>(datos.data()),
                                   &tam, salida.data())) {
            std::fprintf(stderr, "incrustar: Brotli falló con %s\n", argv[i]);
            return 1;
        }
        cpp += "const unsigned char r" + std::to_string(n) + "[] = {";
        for (size_t k = 0; k < tam; ++k) {
            if (k % 20 == 0)
                cpp += "\n";
            cpp += std::to_string(salida[k]) + ",";
        }
        cpp += "};\n";
        // sizeof gives the compressed length; the last field is the original length.
        tabla += "    {\"" + std::string(argv[i + 1]) + "\", \"" + argv[i + 2] + "\", r" +
                 std::to_string(n) + ", sizeof r" + std::to_string(n) + ", " +
                 std::to_string(datos.size()) + "},\n";
    }
    cpp += "} // namespace\nconst RecursoIncrustado recursos_incrustados[] = {\n" + tabla +
           "};\nconst std::size_t num_recursos_incrustados = sizeof recursos_incrustados / "
           "sizeof recursos_incrustados[0];\n} // namespace tinda::detalle\n";
    // Opened only once every resource has compressed, so an earlier failure leaves an existing
    // output untouched.
    std::ofstream out(argv[1], std::ios::binary);
    out << cpp;
    return out ? 0 : 1;
}
