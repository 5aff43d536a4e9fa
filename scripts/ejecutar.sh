#!/usr/bin/env bash
# Compila y arranca el programa contra el origen de desarrollo local (la demo en
# http://localhost:5173/, servida aquí mismo si el puerto está libre).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/preparar_maquina.sh"
build="${TINDA_BUILD:-$raiz/build}"
cmake -S "$raiz" -B "$build" -G Ninja
cmake --build "$build" --target tinda

servidor=""
if python3 - <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", 5173))
except OSError:
    sys.exit(1)
PY
then
    python3 "$raiz/demo/servidor.py" --puerto 5173 --silencioso &
    servidor=$!
    trap 'kill "$servidor" 2>/dev/null || true' EXIT
else
    echo "El puerto 5173 ya está en uso: se usa lo que sirva ahí como origen web."
fi

"$build/tinda" "$@"
