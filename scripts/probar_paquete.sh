#!/usr/bin/env bash
# El paquete .deb de principio a fin, como root en una máquina de pruebas (lo corre la CI
# después de scripts/probar.sh): lo construye, lo revisa con lintian, lo instala con apt, prueba
# el programa instalado y lo quita sin dejar nada.
# Uso: scripts/probar_paquete.sh [carpeta de compilación]   (por defecto build/)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${TINDA_BUILD:-$raiz/build}}"
[ "$(id -u)" -eq 0 ] || { echo "probar_paquete.sh: instala y quita un paquete: como root" >&2; exit 2; }
bash "$raiz/scripts/preparar_maquina.sh"
export DEBIAN_FRONTEND=noninteractive

version="$(sed -n 's/^project(tinda VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")"
id="app.tinda.escritorio"
deb="$build/paquete/tinda_${version}_$(dpkg --print-architecture).deb"

echo "=== paquete: construir $deb ==="
cmake -S "$raiz" -B "$build" -G Ninja -DTINDA_WERROR=ON
rm -f "$deb"
cmake --build "$build" --target paquete-deb
lintian --fail-on error "$deb"
miembros="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort | xargs)"
[ "$miembros" = "control md5sums" ] || { echo "control del paquete: $miembros" >&2; exit 1; }

echo "=== paquete: instalar ==="
apt-get install -y -q "$deb"
salida="$(/usr/bin/tinda --version)"
[ "$salida" = "Tinda $version" ] || { echo "tinda --version: $salida" >&2; exit 1; }
# El programa va en /usr/lib/tinda con su marca: el actualizador solo ofrece, apt instala.
[ "$(readlink -f /usr/bin/tinda)" = /usr/lib/tinda/tinda ] || { echo "/usr/bin/tinda no lleva a /usr/lib/tinda/tinda" >&2; exit 1; }
[ "$(cat /usr/lib/tinda/tipo_paquete)" = deb ] || { echo "falta la marca deb" >&2; exit 1; }
desktop-file-validate "/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml"
for n in 48 128 256 512; do
    identify -format '%wx%h\n' "/usr/share/icons/hicolor/${n}x${n}/apps/$id.png" |
        grep -qx "${n}x${n}" || { echo "icono de $n px" >&2; exit 1; }
done

echo "=== paquete: el programa instalado, de extremo a extremo ==="
python3 "$raiz/pruebas/aislar.py" --red --x -- python3 "$raiz/pruebas/e2e/e2e_puente.py" \
    --tinda /usr/bin/tinda --demo "$raiz/demo" --salida "$build/paquete" --prueba comandos

echo "=== paquete: quitar ==="
archivos="$(dpkg-query -L tinda | while read -r f; do [ -d "$f" ] || echo "$f"; done)"
apt-get remove --purge -y -q tinda
# Purgado: dpkg ya no lo conoce, o lo da por no instalado y sin configuración.
estado="$(dpkg-query -W -f='${db:Status-Abbrev}' tinda 2>/dev/null || true)"
case "$estado" in
"" | un* | pn*) ;;
*) echo "tinda sigue en dpkg: $estado" >&2; exit 1 ;;
esac
quedan=""
for f in $archivos; do
    if [ -e "$f" ] || [ -L "$f" ]; then quedan="$quedan $f"; fi
done
[ -z "$quedan" ] || { echo "quedan archivos del paquete:$quedan" >&2; exit 1; }
echo "paquete: bien ($deb)"
