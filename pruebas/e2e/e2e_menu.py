#!/usr/bin/env python3
"""El menú de la aplicación con el programa de verdad: sus atajos, pulsados con xdotool con el
foco en la página, cambian y guardan el zoom de la página, la recargan y le mandan "tinda:menu";
pulsar y soltar Alt enseña la barra de menús, que se recorre con el teclado.

Uso: e2e_menu.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import ORIGEN, activar, clic_en, comprobar, esperar, esperar_carga  # noqa: E402


def zoom_guardado(e):
    return (e.ajustes() or {}).get("zoom")


def acciones_de_menu(e):
    return e.eventos("tinda:menu", pagina=None)


def teclas(*combinaciones):
    # Sin pausas entre ellas: el servidor X entrega las pulsaciones en orden a la ventana con
    # el foco, y GTK las atiende en ese orden.
    subprocess.run(["xdotool", "key", *combinaciones], check=True)


def foco_en_pagina(e):
    """Lo último que la página principal dijo de su foco (al cargar o al cambiar)."""
    foco = [i["foco"] for i in e.informes()
            if i.get("evento") in ("carga", "foco") and i.get("pagina") == ORIGEN]
    return foco[-1] if foco else False


def menus_abiertos(e):
    """Los menús desplegados del programa: sus ventanas emergentes (override-redirect)."""
    salida = []
    for wid in arnes.buscar_ventanas("--pid", str(e.tinda.pid)):
        r = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True)
        if "Override Redirect State: yes" in r.stdout:
            salida.append(wid)
    return salida


def preparar(e):
    """La web cargada, su ventana delante y el foco del teclado en la página."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    activar(ventana[0])
    clic_en(ventana, carga, "globales")
    esperar(lambda: foco_en_pagina(e), 15, "el foco en la página")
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
    primero = esperar(lambda: menus_abiertos(e), 15, "Alt despliega el primer menú")
    teclas("Right")
    esperar(lambda: menus_abiertos(e) and menus_abiertos(e) != primero, 15,
            "la flecha despliega el menú siguiente")
    teclas("Down", "Return")
    esperar(lambda: acciones_de_menu(e), 15, "llega tinda:menu desde la barra")
    comprobar(acciones_de_menu(e) == [{"accion": "nuevo-mensaje"}],
              "acciones recibidas: %r" % acciones_de_menu(e))
    comprobar(zoom_guardado(e) is None, "la barra cambió los ajustes: %r" % e.ajustes())


PRUEBAS = {"atajos": prueba_atajos, "barra": prueba_barra}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
