#!/usr/bin/env python3
"""Enlaces tinda:// con el programa de verdad: el del lanzamiento llega como ruta inicial a la
página de arranque, y los de lanzamientos posteriores llegan a la copia que corre.

Uso: e2e_enlaces.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import ORIGEN, comprobar, esperar, esperar_carga  # noqa: E402


def navegaciones(e):
    return e.eventos("tinda:navegar", pagina=None)


def prueba_arranque(e):
    """El enlace con el que se lanza el programa lleva la web a esa conversación."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda("tinda://t/ws1/c/conv9")
    carga = esperar_carga(informe, ORIGEN + "t/ws1/c/conv9")
    comprobar(carga["globales"]["ruta"] == "/t/ws1/c/conv9",
              "ruta inicial inesperada: %r" % carga["globales"])


def prueba_en_marcha(e):
    """Con la web cargada: una conversación llega como "tinda:navegar", un enlace roto también
    (con la ruta vacía) y la vuelta del inicio de sesión recarga la web con su consulta."""
    e.arrancar_con_web()
    e.lanzar_otra_vez("tinda://t/ws1/c/conv9/p/m77")
    esperar(lambda: navegaciones(e), 20, "llega tinda:navegar")
    e.lanzar_otra_vez("tinda://no/vale")
    esperar(lambda: len(navegaciones(e)) >= 2, 20, "llega el segundo tinda:navegar")
    comprobar(navegaciones(e) == [{"ruta": "/t/ws1/c/conv9/p/m77"}, {"ruta": ""}],
              "navegaciones inesperadas: %r" % navegaciones(e))
    e.lanzar_otra_vez("tinda://auth/google?google=AbC_12-x")
    esperar_carga(e.informe, ORIGEN + "?google=AbC_12-x")


def prueba_consultas(e):
    """Con una copia en marcha, --version y --help los contesta el lanzamiento nuevo, también
    sin pantalla, y termina con 0: si se los pasara a la copia que corre, no escribiría nada."""
    e.arrancar_con_web()
    sin_pantalla = {k: v for k, v in e.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for entorno in (e.env, sin_pantalla):
        for pregunta, esperado in (("--version", r"Tinda \d+\.\d+\.\d+\n\Z"),
                                   ("--help", r"Uso: tinda .*tinda://.*--version")):
            r = subprocess.run([e.opciones.tinda, pregunta], env=entorno, cwd=e.dir, timeout=30,
                               capture_output=True, text=True)
            comprobar(r.returncode == 0 and re.match(esperado, r.stdout, re.S),
                      "%s con pantalla=%s: %r %r %r" % (pregunta, entorno is e.env,
                                                         r.returncode, r.stdout, r.stderr))
    comprobar(e.tinda.poll() is None, "la copia en marcha terminó")


PRUEBAS = {"arranque": prueba_arranque, "en_marcha": prueba_en_marcha,
           "consultas": prueba_consultas}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
