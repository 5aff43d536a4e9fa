#!/usr/bin/env bash
# Registra el programa en el escritorio del usuario: el lanzador (.desktop) con el manejador
# de enlaces tinda:// y el icono. Idempotente.
# Uso: scripts/instalar_escritorio.sh [ruta del ejecutable]   (por defecto build/tinda)
# Dentro de un paquete instalado (la carpeta con "tipo_paquete"): <carpeta>/instalar_escritorio.sh
# El lanzador lo escribe tinda-lanzador: junto a este guion en el paquete; en el árbol, junto al
# ejecutable o en build/. TINDA_LANZADOR lo fija.
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
id="app.tinda.escritorio"
if [ -f "$aqui/tipo_paquete" ]; then
    # La carpeta del paquete: lanzador e icono van en ella.
    ejecutable="$(realpath "${1:-$aqui/tinda}")"
    escritor="${TINDA_LANZADOR:-$aqui/tinda-lanzador}"
    icono="$aqui/icono.png"
else
    raiz="$(cd "$aqui/.." && pwd)"
    ejecutable="$(realpath "${1:-$raiz/build/tinda}")"
    escritor="$(dirname "$ejecutable")/tinda-lanzador"
    [ -x "$escritor" ] || escritor="$raiz/build/tinda-lanzador"
    escritor="${TINDA_LANZADOR:-$escritor}"
    icono="$raiz/arranque/icono.png"
fi
[ -x "$ejecutable" ] || { echo "no existe el ejecutable $ejecutable (compila primero)" >&2; exit 1; }
[ -x "$escritor" ] || { echo "no existe $escritor (compila primero)" >&2; exit 1; }

datos="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$datos" in /*) ;; *) datos="$HOME/.local/share" ;; esac
mkdir -p "$datos/applications" "$datos/icons/hicolor/256x256/apps"

# La línea Exec lleva la ruta con los escapes del formato .desktop; una ruta que la sesión no
# podría lanzar se rechaza con su motivo y no se escribe nada.
"$escritor" "$ejecutable" "$datos/applications/$id.desktop"
cp "$icono" "$datos/icons/hicolor/256x256/apps/$id.png"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$datos/applications/$id.desktop"
fi
if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$datos/applications" || true
fi
xdg-mime default "$id.desktop" x-scheme-handler/tinda
echo "registrado: $datos/applications/$id.desktop (enlaces tinda://)"
