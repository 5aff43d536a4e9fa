#!/usr/bin/env python3
"""clang-tidy sobre el código del programa (src/), con las comprobaciones de .clang-tidy.

Uso: python3 scripts/revisar_tidy.py BUILD [-j N]

BUILD es una compilación ya hecha (su compile_commands.json y sus cabeceras generadas). Cada
unidad revisada sin hallazgos deja una marca en ${XDG_CACHE_HOME:-~/.cache}/tinda-tidy con la
huella de todo lo que decide el resultado: la versión de clang-tidy, .clang-tidy, la orden de
compilación (sin la ruta del repositorio, que cambia de una copia a otra), el archivo y todas las
cabeceras del proyecto. Con una marca válida la unidad no se revisa otra vez: clang-tidy tarda
unos 15 s por unidad y la revisión completa, más que toda la compilación.
Sale con 1 si alguna unidad tiene hallazgos (se imprimen) y 0 si no.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERRAMIENTA = "clang-tidy-14"


def contenido(ruta):
    with open(ruta, "rb") as f:
        return f.read()


def cabeceras(build):
    """Todas las cabeceras del proyecto y las generadas, en orden fijo."""
    rutas = []
    for base in (os.path.join(RAIZ, "src"), os.path.join(build, "generado")):
        for carpeta, _, archivos in os.walk(base):
            rutas += [os.path.join(carpeta, a) for a in archivos
                      if a.endswith((".hpp", ".h", ".inc"))]
    return sorted(rutas)


def huella_comun(build):
    h = hashlib.sha256()
    version = subprocess.run([HERRAMIENTA, "--version"], capture_output=True, text=True).stdout
    h.update(version.encode())
    h.update(contenido(os.path.join(RAIZ, ".clang-tidy")))
    for ruta in cabeceras(build):
        h.update(os.path.relpath(ruta, RAIZ).encode() + b"\0" + contenido(ruta) + b"\0")
    return h.hexdigest()


def huella_unidad(comun, orden, archivo):
    h = hashlib.sha256(comun.encode())
    h.update(orden.replace(RAIZ, "@").encode())
    h.update(contenido(archivo))
    return h.hexdigest()


def revisar(build, archivo):
    r = subprocess.run([HERRAMIENTA, "-p", build, "--quiet", archivo],
                       capture_output=True, text=True)
    # clang-tidy cuenta en stderr las advertencias suprimidas; lo que importa va a stdout.
    return r.returncode, r.stdout.strip()


def principal():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("-j", type=int, default=os.cpu_count() or 1)
    a = p.parse_args()
    build = os.path.abspath(a.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        ordenes = json.load(f)
    src = os.path.join(RAIZ, "src") + os.sep
    unidades = {o["file"]: o["command"] for o in ordenes if o["file"].startswith(src)}

    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                         "tinda-tidy")
    os.makedirs(cache, exist_ok=True)
    comun = huella_comun(build)
    pendientes = {}
    for archivo, orden in sorted(unidades.items()):
        marca = os.path.join(cache, huella_unidad(comun, orden, archivo))
        if not os.path.exists(marca):
            pendientes[archivo] = marca
    print("clang-tidy: %d unidades, %d por revisar" % (len(unidades), len(pendientes)),
          flush=True)

    fallos = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as grupo:
        futuros = {grupo.submit(revisar, build, f): f for f in pendientes}
        for futuro in concurrent.futures.as_completed(futuros):
            archivo = futuros[futuro]
            rc, salida = futuro.result()
            if rc == 0 and "warning:" not in salida and "error:" not in salida:
                open(pendientes[archivo], "w").close()
                continue
            fallos += 1
            print(salida or "%s: clang-tidy salió con %d" % (archivo, rc), flush=True)
    if fallos:
        print("clang-tidy: %d unidades con hallazgos" % fallos)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(principal())
