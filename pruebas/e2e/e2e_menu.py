#!/usr/bin/env python3
"""El menú de la aplicación con el programa de verdad: sus atajos, pulsados con xdotool con el
foco en la página, cambian y guardan el zoom de la página, la recargan y le mandan "tinda:menu";
pulsar y soltar Alt enseña la barra de menús, que se recorre con el teclado.

Uso: e2e_menu.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import ORIGEN, activar, clic_en, comprobar, esperar, esperar_carga  # noqa: E402


def zoom_guardado(e):
    return (e.ajustes() or {}).get("zoom")


def acciones_de_menu(e):
    return e.eventos("tinda:menu", pagina=None)


def teclas(*combinaciones):
    for c in combinaciones:
        subprocess.run(["xdotool", "key", c], check=True)
        time.sleep(0.3)


def preparar(e):
    """La web cargada, su ventana delante y el foco del teclado en la página."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    activar(ventana[0])
    clic_en(ventana, carga, "globales")
    time.sleep(0.5)
    return carga


def prueba_atajos(e):
    """Ctrl+= acerca (y se guarda), Ctrl+R recarga con el zoom puesto, Ctrl+- y Ctrl+0 vuelven,
    Ctrl+3 llega a la página como la acción organizacion-3 y Ctrl+W oculta la ventana."""
    carga = preparar(e)
    ancho = carga["rects"]["barra-titulo"]["ancho"]
    comprobar(zoom_guardado(e) is None, "se guardaron ajustes al arrancar: %r" % e.ajustes())

    teclas("ctrl+equal")
    esperar(lambda: zoom_guardado(e) == 1.1, 15, "ajustes.json con zoom 1.1 (hay %r)"
            % zoom_guardado(e))
    comprobar(e.ajustes()["vidrio"] is True and e.ajustes()["intensidad"] == 70,
              "el resto de los ajustes cambió: %r" % e.ajustes())
    teclas("ctrl+r")
    recargada = esperar_carga(e.informe, ORIGEN, cuantas=2)
    ancho_zoom = recargada["rects"]["barra-titulo"]["ancho"]
    comprobar(abs(ancho_zoom - ancho / 1.1) <= 2,
              "con zoom 1.1 la página mide %r px CSS de ancho (sin zoom %r)" % (ancho_zoom, ancho))

    # "+" (con mayúsculas en este teclado) también acerca; después, abajo y a tamaño real.
    teclas("ctrl+plus")
    esperar(lambda: zoom_guardado(e) == 1.25, 15, "Ctrl++ acerca a 1.25 (hay %r)"
            % zoom_guardado(e))
    teclas("ctrl+minus", "ctrl+minus", "ctrl+minus")
    esperar(lambda: zoom_guardado(e) == 0.9, 15, "Ctrl+- aleja a 0.9 (hay %r)" % zoom_guardado(e))
    teclas("ctrl+0")
    esperar(lambda: zoom_guardado(e) == 1.0, 15, "Ctrl+0 vuelve a 1.0 (hay %r)"
            % zoom_guardado(e))
    teclas("ctrl+r")
    normal = esperar_carga(e.informe, ORIGEN, cuantas=3)
    comprobar(abs(normal["rects"]["barra-titulo"]["ancho"] - ancho) <= 1,
              "a tamaño real la página mide %r (al principio %r)"
              % (normal["rects"]["barra-titulo"]["ancho"], ancho))

    teclas("ctrl+3")
    esperar(lambda: acciones_de_menu(e), 15, "llega tinda:menu")
    comprobar(acciones_de_menu(e) == [{"accion": "organizacion-3"}],
              "acciones recibidas: %r" % acciones_de_menu(e))

    # Ctrl+W es "Cerrar ventana": la principal se oculta y el programa sigue.
    ventana = e.ventana_principal()
    teclas("ctrl+w")
    esperar(lambda: e.geometria(ventana[0]) is None, 15, "Ctrl+W oculta la ventana")
    comprobar(e.tinda.poll() is None, "Ctrl+W terminó el programa")


def prueba_barra(e):
    """Alt solo abre la barra de menús en su primer menú; con las flechas se llega al primer
    elemento de "Archivo" y Intro lo elige: la página recibe nuevo-mensaje."""
    preparar(e)
    teclas("alt")
    time.sleep(0.5)
    teclas("Right", "Down", "Return")
    esperar(lambda: acciones_de_menu(e), 15, "llega tinda:menu desde la barra")
    comprobar(acciones_de_menu(e) == [{"accion": "nuevo-mensaje"}],
              "acciones recibidas: %r" % acciones_de_menu(e))
    comprobar(zoom_guardado(e) is None, "la barra cambió los ajustes: %r" % e.ajustes())


PRUEBAS = {"atajos": prueba_atajos, "barra": prueba_barra}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
