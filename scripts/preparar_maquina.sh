#!/usr/bin/env bash
# Instala los paquetes Debian que necesitan la compilación, el programa y las pruebas.
# Idempotente: solo llama a apt-get cuando falta algo.
set -euo pipefail

paquetes=(
    # compilación
    build-essential cmake ninja-build pkg-config
    # revisión de los guiones de shell y del C++ (versiones fijas: otras formatean y avisan distinto)
    shellcheck clang-format-14 clang-tidy-14
    # caché del compilador: la comparten las compilaciones de build*/ y las copias del repositorio
    ccache
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
    libcurl4-openssl-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
    libsodium-dev libbrotli-dev libidn2-dev libexpected-dev libarchive-dev
    # compilaciones con sanitizadores (gcc)
    libasan8 libubsan1 libtsan2
    # pruebas y rendimiento
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    util-linux iproute2
    xvfb xauth dbus dbus-x11 openbox xcompmgr xdotool wmctrl imagemagick python3
    desktop-file-utils xdg-utils dunst x11-utils libglib2.0-bin dbus-bin dbus-daemon
    python3-gi gir1.2-glib-2.0 gir1.2-atspi-2.0 at-spi2-core gir1.2-gtk-3.0
    # escritorio Wayland sin pantalla para las pruebas (sway no corre como root: setpriv); el
    # fondo de color del escritorio, detrás del vidrio, lo pinta swaybg
    sway grim swaybg
    dconf-gsettings-backend gsettings-desktop-schemas minisign
    # la referencia de rendimiento/huella.py: el navegador mínimo de WebKitGTK
    surf
    # llamadas: la pantalla que da el portal llega por PipeWire (el .deb lo recomienda; el
    # micrófono y la cámara van con plugins-good, que ya trae WebKitGTK)
    gstreamer1.0-pipewire
    # tipos de contenido de los archivos (abrir una descarga que puede ser un programa)
    shared-mime-info
    # diccionarios de la ortografía de la página, uno por idioma de la interfaz (el .deb los
    # recomienda); las pruebas usan el inglés de EE. UU.
    hunspell-es hunspell-en-us hunspell-pt-br hunspell-fr hunspell-de-de
    # el paquete .deb: construirlo (dpkg-deb --root-owner-group: sin fakeroot), sus
    # dependencias, revisarlo y validar sus metadatos
    dpkg-dev lintian appstream
)

faltan=()
for p in "${paquetes[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        faltan+=("$p")
    fi
done

if [ ${#faltan[@]} -eq 0 ]; then
    exit 0
fi

echo "Instalando: ${faltan[*]}"
sudo_=""
if [ "$(id -u)" -ne 0 ]; then sudo_="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo_ apt-get update -q
$sudo_ apt-get install -y -q --no-install-recommends "${faltan[@]}"
