#!/usr/bin/env bash
# Compila y arranca el programa contra el origen de desarrollo local.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/preparar_maquina.sh"
build="${TINDA_BUILD:-$raiz/build}"
cmake -S "$raiz" -B "$build" -G Ninja
cmake --build "$build" --target tinda
exec "$build/tinda" "$@"
