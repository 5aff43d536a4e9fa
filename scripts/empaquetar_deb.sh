#!/usr/bin/env bash
# Arma el .deb a partir del programa ya compilado en Release. Lo llama el objetivo paquete-deb
# (cmake/paquete_deb.cmake); a mano no hace falta.
#   /usr/lib/tinda/tinda                                el programa, sin símbolos
#   /usr/lib/tinda/tipo_paquete                         "deb": lo instala apt, no el actualizador
#   /usr/bin/tinda -> ../lib/tinda/tinda
#   /usr/share/applications/<id>.desktop                escrito por tinda-lanzador (Exec=/usr/bin/tinda)
#   /usr/share/icons/hicolor/<n>x<n>/apps/<id>.png      48, 128, 256 y 512 px
#   /usr/share/metainfo/<id>.metainfo.xml               para los centros de software
#   /usr/share/man/man1/tinda.1.gz
#   /usr/share/doc/tinda/{copyright,changelog.gz}
# Sin guiones de mantenedor: los disparadores de Debian ya actualizan las bases de datos de
# lanzadores, tipos MIME e iconos. Las dependencias las calcula dpkg-shlibdeps.
set -euo pipefail

while [ $# -gt 0 ]; do
    case "$1" in
    --programa) programa="$2" ;;
    --lanzador) lanzador="$2" ;;
    --icono) icono="$2" ;;
    --metainfo) metainfo="$2" ;;
    --manual) manual="$2" ;;
    --id) id="$2" ;;
    --version) version="$2" ;;
    --arq) arq="$2" ;;
    --fecha) fecha="$2" ;;
    --mantenedor) mantenedor="$2" ;;
    --web) web="$2" ;;
    --obra) obra="$2" ;;
    --salida) salida="$2" ;;
    *) echo "empaquetar_deb.sh: opción desconocida: $1" >&2; exit 2 ;;
    esac
    shift 2
done

rm -rf "$obra"
raiz="$obra/raiz"
doc="$raiz/usr/share/doc/tinda"
umask 022
mkdir -p "$raiz/DEBIAN" "$raiz/usr/bin" "$raiz/usr/lib/tinda" "$raiz/usr/share/applications" \
    "$raiz/usr/share/metainfo" "$raiz/usr/share/man/man1" "$doc"

install -m 0755 "$programa" "$raiz/usr/lib/tinda/tinda"
# Como dh_strip: sin símbolos ni las secciones de comentario y notas.
"${STRIP:-strip}" --remove-section=.comment --remove-section=.note "$raiz/usr/lib/tinda/tinda"
# La marca junto al programa: el actualizador ofrece las versiones nuevas y no toca nada.
echo deb >"$raiz/usr/lib/tinda/tipo_paquete"
chmod 0644 "$raiz/usr/lib/tinda/tipo_paquete"
ln -s ../lib/tinda/tinda "$raiz/usr/bin/tinda"

"$lanzador" /usr/bin/tinda "$raiz/usr/share/applications/$id.desktop"
chmod 0644 "$raiz/usr/share/applications/$id.desktop"
install -m 0644 "$metainfo" "$raiz/usr/share/metainfo/$id.metainfo.xml"
gzip -9n <"$manual" >"$raiz/usr/share/man/man1/tinda.1.gz"
chmod 0644 "$raiz/usr/share/man/man1/tinda.1.gz"

# Los tamaños del icono, del único original (256 px); -strip quita fechas y metadatos.
for n in 48 128 256 512; do
    dir="$raiz/usr/share/icons/hicolor/${n}x${n}/apps"
    mkdir -p "$dir"
    convert "$icono" -resize "${n}x${n}" -strip "PNG32:$dir/$id.png"
    chmod 0644 "$dir/$id.png"
done

anio="${fecha%%-*}"
cat >"$doc/copyright" <<FIN
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tinda
Upstream-Contact: $mantenedor
Source: $web

Files: *
Copyright: $anio Tinda
License: proprietary
 All rights reserved. Redistribution and use only as permitted by the copyright holder.
FIN
chmod 0644 "$doc/copyright"
{
    echo "tinda ($version) unstable; urgency=medium"
    echo
    echo "  * Tinda $version."
    echo
    echo " -- $mantenedor  $(LC_ALL=C date -u -R -d "$fecha 12:00:00")"
} | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# dpkg-shlibdeps lee debian/control de la carpeta en que corre.
mkdir -p "$obra/debian"
printf 'Source: tinda\n\nPackage: tinda\nArchitecture: any\n' >"$obra/debian/control"
depende="$(cd "$obra" && dpkg-shlibdeps -O --warnings=0 -e"$raiz/usr/lib/tinda/tinda" |
    sed -n 's/^shlibs:Depends=//p')"
[ -n "$depende" ] || { echo "dpkg-shlibdeps no dio dependencias" >&2; exit 1; }

cat >"$raiz/DEBIAN/control" <<FIN
Package: tinda
Version: $version
Architecture: $arq
Maintainer: $mantenedor
Installed-Size: $(du -sk --exclude=DEBIAN "$raiz" | cut -f1)
Depends: $depende
Recommends: hunspell-es, hunspell-en-us, hunspell-pt-br | hunspell-pt-pt, hunspell-fr, hunspell-de-de, gstreamer1.0-pipewire, xdg-desktop-portal
Section: net
Priority: optional
Homepage: $web
Description: desktop app for the Tinda chat
 Tinda in its own window: conversations with native notifications,
 downloads to your folders, an icon in the tray and tinda:// links that
 open straight in the app.
FIN
(cd "$raiz" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$raiz/DEBIAN/md5sums"
chmod 0644 "$raiz/DEBIAN/control" "$raiz/DEBIAN/md5sums"

# Reproducible: dueño root y fechas fijas (las del commit de la versión).
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date -u -d "$fecha" +%s)}"
find "$raiz" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$(dirname "$salida")"
dpkg-deb --root-owner-group -Zxz --build "$raiz" "$salida"
