#!/usr/bin/env python3
"""Pruebas de extremo a extremo bajo Wayland: el programa de verdad en un sway sin pantalla
(../aislar.py --wayland), sin X. Las ventanas se buscan en el árbol de sway y las capturas son
de grim. El escritorio de cada prueba lo pone arnes.py.

Uso: e2e_wayland.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import comprobar, desviacion_de_region, esperar  # noqa: E402

# Avisos de GTK, GDK, GLib y WebKit en el registro del programa (g_critical, g_warning).
AVISO_GTK = re.compile(r"^\(.*\): (Gtk|Gdk|GLib|GLib-GObject|GLib-GIO|WebKit)-(CRITICAL|WARNING)"
                       r" \*\*.*$", re.MULTILINE)


def prueba_arranque(e):
    """La web carga bajo Wayland, la ventana está en el árbol de sway con nuestro app_id, la
    captura muestra algo pintado en ella y el registro no trae avisos de GTK."""
    comprobar(not e.env.get("DISPLAY") and e.env.get("GDK_BACKEND") == "wayland",
              "el programa no corre solo con Wayland")
    e.arrancar_con_web()
    ventana = e.ventana_principal()
    nodo = next(n for n in arnes.ventanas_sway() if str(n["id"]) == ventana[0])
    print("app_id de la ventana: %r" % nodo.get("app_id"), flush=True)
    # Los docks casan la ventana con su lanzador (<id>.desktop) por el app_id.
    comprobar(nodo.get("app_id") == arnes.CARPETA_APP,
              "app_id inesperado: %r" % nodo.get("app_id"))
    comprobar(nodo.get("shell") == "xdg_shell", "la ventana no es Wayland: %r" % nodo.get("shell"))

    # Una página en blanco da 0 sin la franja de los botones; se mira hasta que se pinta.
    captura = os.path.join(e.opciones.salida, "e2e_wayland_arranque.png")
    _, _, x, y, ancho, alto = ventana

    def pintada():
        comprobar(arnes.captura_pantalla(captura), "grim no pudo hacer la captura")
        return desviacion_de_region(captura, x + 10, y + 50, ancho - 20, alto - 60) > 0.01
    esperar(pintada, 30, "la web se ve en la ventana")
    print("captura: %s" % captura, flush=True)

    avisos = [m.group(0) for m in AVISO_GTK.finditer(e.registro())]
    comprobar(not avisos, "avisos de GTK en el registro:\n  " + "\n  ".join(avisos))


PRUEBAS = {
    "arranque": prueba_arranque,
}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
