#!/usr/bin/env python3
"""Los archivos y carpetas del usuario con el programa de verdad: lo que no es un archivo normal
donde el programa lee al arrancar no lo para, y sus carpetas de configuración, datos (las
cookies de la web) y caché quedan solo para el usuario.

Uso: e2e_archivos.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import os
import stat
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import CARPETA_APP, comprobar, esperar  # noqa: E402


def modo(ruta):
    return stat.S_IMODE(os.lstat(ruta).st_mode)


def prueba_fifos(e):
    """Una FIFO sin escritor en ajustes.json, ventanas.json, la entrada de autoarranque y el
    icono de la bandeja: open() esperaba para siempre, sin ventana y sordo a SIGTERM (que
    comprueba el arnés al final). Ahora la web se carga, cada una deja su aviso y al salir los
    ajustes quedan en un archivo normal."""
    config = os.path.join(e.carpeta_config, CARPETA_APP)
    autostart = os.path.join(e.carpeta_config, "autostart")
    bandeja = os.path.join(e.env["XDG_RUNTIME_DIR"], CARPETA_APP)
    for carpeta in (config, autostart, bandeja):
        os.makedirs(carpeta, exist_ok=True)
    fifos = [os.path.join(config, "ajustes.json"), os.path.join(config, "ventanas.json"),
             os.path.join(autostart, CARPETA_APP + ".desktop"),
             os.path.join(bandeja, "bandeja.png")]
    for ruta in fifos:
        os.mkfifo(ruta, 0o600)

    e.arrancar_con_web()
    e.ventana_principal()
    registro = e.registro()
    for aviso in ("ajustes dañados, se usan los de por defecto: no es un archivo normal",
                  "estado de las ventanas dañado, se usa el de por defecto: no es un archivo "
                  "normal",
                  "no se pudo leer «abrir al iniciar sesión»: no se pudo leer %s: no es un "
                  "archivo normal" % fifos[2]):
        comprobar(aviso in registro, "falta el aviso %r en el registro:\n%s"
                  % (aviso, registro[-1500:]))
    # El icono de la bandeja se escribe de nuevo en su sitio.
    esperar(lambda: stat.S_ISREG(os.lstat(fifos[3]).st_mode), 15,
            "bandeja.png es un archivo normal")

    estado = e.terminar_tinda()
    comprobar(estado == 0, "estado de salida %r" % estado)
    comprobar(stat.S_ISREG(os.lstat(fifos[0]).st_mode) and e.ajustes().get("ventana"),
              "al salir, los ajustes no quedaron en un archivo normal")


def prueba_privadas(e):
    """Lo que dejó una versión anterior (carpetas 0755, archivos 0644) y lo que falta: las
    carpetas de configuración, datos y caché de la aplicación quedan 0700 antes de que WebKit
    escriba sus cookies, y así el programa sigue guardándolas allí."""
    base = {n: os.path.join(e.env[v], CARPETA_APP) for n, v in (
        ("configuracion", "XDG_CONFIG_HOME"), ("datos", "XDG_DATA_HOME"),
        ("cache", "XDG_CACHE_HOME"))}
    os.makedirs(os.path.join(base["datos"], "webkit"))
    os.makedirs(base["configuracion"])
    ajustes = os.path.join(base["configuracion"], "ajustes.json")
    with open(ajustes, "w") as f:
        f.write('{"zoom": 1.0}')
    for ruta in (base["datos"], os.path.join(base["datos"], "webkit"), base["configuracion"]):
        os.chmod(ruta, 0o755)
    os.chmod(ajustes, 0o644)

    e.arrancar_con_web()
    e.ventana_principal()
    for nombre, ruta in base.items():
        comprobar(modo(ruta) == 0o700, "carpeta de %s %s: modo %o" % (nombre, ruta, modo(ruta)))
    cookies = os.path.join(base["datos"], "webkit", "cookies.sqlite")
    esperar(lambda: os.path.exists(cookies), 15, "WebKit guarda las cookies en %s" % cookies)
    comprobar("la sesión web no se guarda en disco" not in e.registro(),
              "la sesión web quedó en memoria:\n%s" % e.registro()[-1500:])


PRUEBAS = {
    "fifos": prueba_fifos,
    "privadas": prueba_privadas,
}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
