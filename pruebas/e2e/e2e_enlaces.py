#!/usr/bin/env python3
"""Enlaces tinda:// con el programa de verdad: el del lanzamiento llega como ruta inicial a la
página de arranque, y los de lanzamientos posteriores llegan a la copia que corre.

Uso: e2e_enlaces.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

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


PRUEBAS = {"arranque": prueba_arranque, "en_marcha": prueba_en_marcha}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
