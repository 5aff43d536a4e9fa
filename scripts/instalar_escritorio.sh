#!/usr/bin/env bash
# Registra el programa en el escritorio del usuario: el lanzador (.desktop) con el manejador
# de enlaces tinda:// y el icono. Idempotente.
# Uso: scripts/instalar_escritorio.sh [ruta del ejecutable]   (por defecto build/tinda)
# Dentro de un paquete instalado (la carpeta con "tipo_paquete"): <carpeta>/instalar_escritorio.sh
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
id="app.tinda.escritorio"
if [ -f "$aqui/tipo_paquete" ]; then
    # La carpeta del paquete: lanzador e icono van en ella.
    ejecutable="$(realpath "${1:-$aqui/tinda}")"
    plantilla="$aqui/$id.desktop"
    icono="$aqui/icono.png"
else
    raiz="$(cd "$aqui/.." && pwd)"
    ejecutable="$(realpath "${1:-$raiz/build/tinda}")"
    plantilla="$raiz/recursos/linux/tinda.desktop.in"
    icono="$raiz/arranque/icono.png"
fi
[ -x "$ejecutable" ] || { echo "no existe el ejecutable $ejecutable (compila primero)" >&2; exit 1; }

datos="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$datos" in /*) ;; *) datos="$HOME/.local/share" ;; esac
mkdir -p "$datos/applications" "$datos/icons/hicolor/256x256/apps"

# En Exec la ruta va entre comillas (puede llevar espacios); las comillas, barras, "$" y "`"
# de dentro se escapan como pide el formato .desktop.
exec_escapado=$(printf '%s' "$ejecutable" | sed -e 's/[\\"`$]/\\\\&/g')
sed -e "s|^Exec=[^ ]*|Exec=\"${exec_escapado//|/\\|}\"|" -e "s|@ID@|$id|" \
    "$plantilla" > "$datos/applications/$id.desktop.tmp"
mv "$datos/applications/$id.desktop.tmp" "$datos/applications/$id.desktop"
cp "$icono" "$datos/icons/hicolor/256x256/apps/$id.png"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$datos/applications/$id.desktop"
fi
if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$datos/applications" || true
fi
xdg-mime default "$id.desktop" x-scheme-handler/tinda
echo "registrado: $datos/applications/$id.desktop (enlaces tinda://)"
