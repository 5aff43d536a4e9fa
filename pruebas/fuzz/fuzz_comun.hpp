#pragma once

// Lo que comparten los objetivos de fuzzing: una propiedad que no se cumple aborta con su
// texto, y libFuzzer guarda la entrada.

#include <cstdio>
#include <cstdlib>

#define EXIGIR(condicion)                                                                          \
    do {                                                                                           \
        if (!(condicion)) {                                                                        \
            std::fprintf(stderr, "propiedad incumplida en %s:%d: %s\n", __FILE__, __LINE__,        \
                         #condicion);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
