#!/usr/bin/env bash
# Compila y corre todas las pruebas (unidad, integración, extremo a extremo, fuzzing corto).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/preparar_maquina.sh"
build="${TINDA_BUILD:-$raiz/build}"
cmake -S "$raiz" -B "$build" -G Ninja -DTINDA_WERROR=ON
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
