#!/usr/bin/env bash
# Registra el programa compilado en el escritorio del usuario: el lanzador (.desktop) con el
# manejador de enlaces tinda:// y el icono. Idempotente.
# Uso: scripts/instalar_escritorio.sh [ruta del ejecutable]   (por defecto build/tinda)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
ejecutable="$(realpath "${1:-$raiz/build/tinda}")"
[ -x "$ejecutable" ] || { echo "no existe el ejecutable $ejecutable (compila primero)" >&2; exit 1; }

id="app.tinda.escritorio"
datos="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$datos" in /*) ;; *) datos="$HOME/.local/share" ;; esac
mkdir -p "$datos/applications" "$datos/icons/hicolor/256x256/apps"

# En Exec la ruta va entre comillas (puede llevar espacios); las comillas, barras, "$" y "`"
# de dentro se escapan como pide el formato .desktop.
exec_escapado=$(printf '%s' "$ejecutable" | sed -e 's/[\\"`$]/\\\\&/g')
sed -e "s|@EXEC@|\"${exec_escapado//|/\\|}\"|" -e "s|@ID@|$id|" \
    "$raiz/recursos/linux/tinda.desktop.in" > "$datos/applications/$id.desktop.tmp"
mv "$datos/applications/$id.desktop.tmp" "$datos/applications/$id.desktop"
cp "$raiz/arranque/icono.png" "$datos/icons/hicolor/256x256/apps/$id.png"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$datos/applications/$id.desktop"
fi
if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$datos/applications" || true
fi
xdg-mime default "$id.desktop" x-scheme-handler/tinda
echo "registrado: $datos/applications/$id.desktop (enlaces tinda://)"
