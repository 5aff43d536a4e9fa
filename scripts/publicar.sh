#!/usr/bin/env bash
# Hace una publicación para el actualizador: compila en modo distribución con la clave pública
# que corresponde a la clave secreta dada, empaqueta (.tar.gz y .deb), firma los dos con
# minisign y escribe latest.json. El .deb no lo instala el actualizador: lo ofrece a las
# instalaciones de apt, que lo instala con el permiso del usuario.
# Uso: scripts/publicar.sh <clave secreta de minisign> [carpeta de compilación] [-- opciones de cmake]
# Variables: URL_BASE (dónde se sirven los paquetes; por defecto https://<host>/desktop/linux),
#            NOTAS (notas de la versión, opcional).
# Si la clave tiene contraseña, minisign la pide (dos veces: clave pública y firma).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { sed -n 2,8p "$0" >&2; exit 2; }
secreta="$(realpath "$1")"; shift
build="$raiz/build-publicacion"
if [ $# -ge 1 ] && [ "$1" != "--" ]; then build="$(realpath -m "$1")"; shift; fi
[ "${1:-}" = "--" ] && shift
command -v minisign >/dev/null || { echo "falta minisign (scripts/preparar_maquina.sh)" >&2; exit 1; }
[ -r "$secreta" ] || { echo "no se puede leer la clave secreta $secreta" >&2; exit 1; }

trabajo="$(mktemp -d)"
trap 'rm -rf "$trabajo"' EXIT
# La clave pública sale de la secreta: el programa y la firma no pueden no casar.
minisign -R -s "$secreta" -p "$trabajo/clave.pub"
clave="$(base64 -w0 "$trabajo/clave.pub")"

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTINDA_RENDIMIENTO=OFF -DTINDA_FUZZ=OFF -DTINDA_ACTUALIZADOR_HTTP_LOCAL=OFF \
    -DTINDA_CLAVE_ACTUALIZADOR="$clave" "$@"
cmake --build "$build" --target paquete paquete-deb

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version="$(cache CMAKE_PROJECT_VERSION)"
host="$(cache TINDA_HOST_ACTUALIZACIONES)"
nombre="tinda-$version-linux-x86_64.tar.gz"
paquete="$build/paquete/$nombre"
esquema=https
[ "$(cache TINDA_ACTUALIZADOR_HTTP_LOCAL)" = ON ] && esquema=http
url_base="${URL_BASE:-$esquema://$host/desktop/linux}"

# El comentario firmado nombra la versión y el archivo: el actualizador no se fía de los que
# dice el manifiesto (que no va firmado) y rechaza un paquete cuyo comentario no los nombre.
firmar() {
    minisign -S -s "$secreta" -m "$1" -x "$1.minisig" -t "tinda $version $(basename "$1")"
    minisign -V -q -p "$trabajo/clave.pub" -m "$1" -x "$1.minisig"
    base64 -w0 "$1.minisig"
}
firma="$(firmar "$paquete")"
nombre_deb="tinda_${version}_$(dpkg --print-architecture).deb"
firma_deb="$(firmar "$build/paquete/$nombre_deb")"

python3 - "$build/paquete/latest.json" "$version" "$url_base/$nombre" "$firma" "${NOTAS:-}" \
    "$url_base/$nombre_deb" "$firma_deb" <<'PY'
import datetime, json, sys
salida, version, url, firma, notas, url_deb, firma_deb = sys.argv[1:]
entrada = {"url": url, "signature": firma}
m = {"version": version,
     "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
     "platforms": {"linux-x86_64-tar": entrada, "linux-x86_64": entrada,
                   "linux-x86_64-deb": {"url": url_deb, "signature": firma_deb}}}
if notas:
    m["notes"] = notas
with open(salida, "w") as f:
    json.dump(m, f, indent=2, ensure_ascii=False)
    f.write("\n")
PY
echo "publicación en $build/paquete:"
echo "  $nombre  ->  $url_base/$nombre"
echo "  $nombre_deb  ->  $url_base/$nombre_deb"
echo "  latest.json  ->  $esquema://$host/desktop/linux/latest.json (sube primero el paquete)"
