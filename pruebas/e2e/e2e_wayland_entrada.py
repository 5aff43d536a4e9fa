#!/usr/bin/env python3
"""Pruebas de extremo a extremo de la entrada bajo Wayland: el programa de verdad en un sway sin
pantalla (../aislar.py --wayland), con un ratón y un teclado virtuales (entrada_wayland.py) que
dan eventos wl_pointer y wl_keyboard de verdad. La barra propia (arrastre, doble clic y los tres
botones), el tamaño, los atajos y la barra de Alt, las descargas, los avisos y
la bandeja; en cada grupo, ningún aviso de GTK nuestro en el registro.

sway no maximiza ni minimiza ventanas flotantes: de esos dos botones (y del doble clic) se mira
la petición xdg_toplevel que sale hacia el compositor, en la traza WAYLAND_DEBUG del programa.

Uso: e2e_wayland_entrada.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
import e2e_avisos  # noqa: E402
import e2e_bandeja  # noqa: E402
import e2e_descargas  # noqa: E402
import e2e_menu  # noqa: E402
from arnes import ORIGEN, activar, comprobar, esperar, esperar_carga  # noqa: E402
from e2e_ventana import BOTONES  # noqa: E402
from e2e_wayland import AVISO_GTK  # noqa: E402
from entrada_wayland import EntradaVirtual  # noqa: E402

_entrada = []


def entrada():
    """El ratón y el teclado virtuales, uno para todo el proceso."""
    if not _entrada:
        _entrada.append(EntradaVirtual())
    return _entrada[0]


def peticiones(e, nombre):
    """Cuántas veces pidió el programa `nombre` (set_maximized...) a su xdg_toplevel."""
    return len(re.findall(r"-> xdg_toplevel@\d+\.%s\(" % nombre, e.registro()))


def borde(ventana, carga):
    """Lo que hay entre el borde de la ventana que da sway y el documento, a cada lado."""
    return (ventana[4] - carga["rects"]["barra-titulo"]["ancho"] * carga.get("dpr", 1)) / 2


def punto(ventana, carga, id_):
    """El centro del elemento `id_` de la página en la pantalla."""
    r, dpr, b = carga["rects"][id_], carga.get("dpr", 1), borde(ventana, carga)
    return (ventana[2] + b + (r["x"] + r["ancho"] / 2) * dpr,
            ventana[3] + b + (r["y"] + r["alto"] / 2) * dpr)


def enfocada(e, wid):
    return next((n.get("focused") for n in arnes.ventanas_sway() if str(n["id"]) == wid), False)


def arrastrar(e, wid, desde, paso, condicion, que):
    """Pulsa en `desde` y mueve el puntero con el botón pulsado, 12 veces `paso`, hasta que la
    ventana `wid` cumple `condicion`; si no, suelta y empieza otro gesto (la página puede no
    haber visto aún la pulsación). Suelta siempre. Devuelve la ventana."""
    ev = entrada()
    n = [0]

    def mover():
        if n[0] % 12 == 0:
            if n[0]:
                ev.boton(False)
            ev.mover(*desde)
            ev.boton(True)
        n[0] += 1
        k = n[0] % 12 or 12
        ev.mover(desde[0] + paso[0] * k, desde[1] + paso[1] * k)
        g = e.geometria(wid)
        return g if g and condicion(g) else None
    try:
        return esperar(mover, 30, que)
    finally:
        ev.boton(False)


def con_registro_limpio(prueba):
    """La prueba y después, en el registro del programa, ningún aviso de GTK, GDK, GLib ni
    WebKit."""
    def envuelta(e):
        prueba(e)
        avisos = [m.group(0) for m in AVISO_GTK.finditer(e.registro())]
        comprobar(not avisos, "avisos de GTK en el registro:\n  " + "\n  ".join(avisos))
    envuelta.__doc__ = prueba.__doc__
    return envuelta


def captura(e, nombre=None):
    """Espera a que la página se vea pintada entera en la ventana principal: su barra (a la
    derecha de los botones propios, que se pintan aparte) y su mitad derecha, donde una página
    a medio repintar tras un cambio de tamaño aún está vacía. Con `nombre`, deja la captura en
    la carpeta de salida."""
    ruta = os.path.join(e.opciones.salida if nombre else e.dir,
                        "e2e_wayland_entrada_%s.png" % (nombre or "pintada"))

    def pintada():
        _, _, x, y, ancho, alto = e.ventana_principal()
        comprobar(arnes.captura_pantalla(ruta), "grim no pudo hacer la captura")
        return all(arnes.desviacion_de_region(ruta, *region) > 0.01 for region in (
            (x + 100, y, ancho - 110, 45), (x + ancho // 2, y + 50, ancho // 2 - 10, alto - 60)))
    esperar(pintada, 30, "la página se ve en la ventana (%s)" % nombre)
    if nombre:
        print("captura: %s" % ruta, flush=True)


def prueba_barra(e):
    """La zona de arrastre de la página mueve la ventana mientras el botón sigue pulsado y deja
    de moverla al soltar; el doble clic y el botón de maximizar piden maximizar, el de minimizar
    pide minimizar y el de cerrar la quita de la vista."""
    e.env["WAYLAND_DEBUG"] = "client"
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    wid = ventana[0]
    esperar(lambda: enfocada(e, wid), 15, "la ventana nueva tiene el foco")
    captura(e)
    b = borde(ventana, carga)
    ev = entrada()

    # Arrastrar desde una parte vacía de la barra de la página.
    desde = (ventana[2] + ventana[4] * 3 // 4, ventana[3] + b + 20)
    movida = arrastrar(e, wid, desde, (10, 8), lambda g: g[2] - ventana[2] >= 80,
                       "arrastrar la barra mueve la ventana (estaba en %d,%d)" % ventana[2:4])
    comprobar(movida[3] > ventana[3], "la ventana no siguió al puntero hacia abajo: %r -> %r"
              % (ventana, movida))
    # Suelto el botón, el puntero ya no la lleva.
    quieta = e.geometria(wid)
    ev.mover(desde[0] + 400, desde[1] + 300)
    ev.mover(desde[0] + 10, desde[1] + 10)
    comprobar(e.geometria(wid)[2:4] == quieta[2:4],
              "la ventana siguió al puntero después de soltar: %r -> %r" % (quieta,
                                                                           e.geometria(wid)))
    ventana = quieta
    captura(e, "barra_movida")

    # Doble clic en la barra: la página pide alternar el maximizado.
    antes = peticiones(e, "set_maximized")
    ev.clic(ventana[2] + ventana[4] * 3 // 4, ventana[3] + b + 20, veces=2)
    esperar(lambda: peticiones(e, "set_maximized") > antes, 15,
            "el doble clic en la barra pide maximizar")

    for nombre, peticion in (("maximizar", "set_maximized"), ("minimizar", "set_minimized")):
        antes = peticiones(e, peticion)
        bx, by = BOTONES[nombre]
        ev.clic(ventana[2] + b + bx, ventana[3] + b + by)
        esperar(lambda: peticiones(e, peticion) > antes, 15,
                "el botón de %s pide %s" % (nombre, peticion))

    bx, by = BOTONES["cerrar"]
    ev.clic(ventana[2] + b + bx, ventana[3] + b + by)
    esperar(lambda: e.geometria(wid) is None, 15, "el botón de cerrar cierra")
    if e.tinda.poll() is not None:
        comprobar(e.tinda.returncode == 0, "estado de salida al cerrar: %r" % e.tinda.returncode)


def prueba_arrastre_suelto(e):
    """La orden de arrastrar la ventana sin botón pulsado (una página que llama tarde) falla, y
    la ventana no se queda pegada al puntero."""
    e.arrancar_con_web()
    ventana = e.ventana_principal()
    x, y = ventana[2] + 300, ventana[3] + 20
    ev = entrada()
    ev.clic(x, y)
    arnes.comprobar_tabla(e.guion("arrastre_suelto"), [("__armazon/arrastrar", {}, False, 500)])
    for paso in (60, 120, 180):
        ev.mover(x + paso, y + paso)
    comprobar(e.geometria(ventana[0])[2:4] == ventana[2:4],
              "la ventana siguió al puntero: %r -> %r" % (ventana, e.geometria(ventana[0])))


def prueba_bordes(e):
    """Los bordes de redimensionar: GTK los pone fuera de la ventana, en el margen de la sombra
    (la geometría xdg empieza dentro de la superficie). sway 1.7 no lleva el puntero a ese
    margen, así que el tamaño nuevo lo pone el compositor: la ventana lo toma, la página lo
    mide al recargar y es el que se guarda al salir."""
    e.env["WAYLAND_DEBUG"] = "client"
    e.arrancar_con_web()
    ventana = e.ventana_principal()
    wid = ventana[0]
    geometria = re.findall(r"-> xdg_surface@\d+\.set_window_geometry\((\d+), (\d+), ", e.registro())
    comprobar(geometria and int(geometria[-1][0]) > 0 and int(geometria[-1][1]) > 0,
              "sin margen para los bordes alrededor de la ventana: %r" % geometria[-1:])

    subprocess.run(["swaymsg", "[con_id=%s]" % wid, "resize", "set", "1000", "640"],
                   capture_output=True, check=True)
    nueva = esperar(lambda: (e.geometria(wid) or ventana)[4:] == (1000, 640)
                    and e.geometria(wid), 15, "la ventana toma el tamaño 1000x640")

    # La página mide su ventana nueva al recargar (Ctrl+R con el foco en ella).
    activar(wid)
    entrada().teclas("ctrl+r")
    recargada = esperar_carga(e.informe, ORIGEN, cuantas=2)
    ancho_pagina = recargada["rects"]["barra-titulo"]["ancho"]
    comprobar(abs(ancho_pagina - nueva[4]) <= 2,
              "la página mide %r px de ancho en una ventana de %r" % (ancho_pagina, nueva[4]))
    captura(e, "bordes")

    estado = e.terminar_tinda()
    comprobar(estado == 0, "estado de salida %r" % estado)
    guardado = (e.ajustes() or {}).get("ventana")
    comprobar(guardado == [1000, 640], "tamaño guardado %r tras 1000x640" % (guardado,))


def teclas(*combinaciones):
    entrada().teclas(*combinaciones)


def preparar(e):
    """Como en e2e_menu: la web cargada, su ventana delante y el foco en la página."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    activar(ventana[0])
    entrada().clic(*punto(ventana, carga, "globales"))
    esperar(lambda: enfocada(e, ventana[0]), 15, "la ventana tiene el foco")
    return carga


def menus_abiertos(e):
    """Los menús desplegados del programa: sus xdg_popup vivos según la traza WAYLAND_DEBUG,
    cada uno como (cuántos se habían abierto antes, id), porque los ids se reutilizan."""
    abiertos = {}
    creados = 0
    for m in re.finditer(r"-> xdg_surface@\d+\.get_popup\(new id xdg_popup@(\d+)|"
                         r"-> xdg_popup@(\d+)\.destroy\(", e.registro()):
        if m.group(1):
            abiertos[m.group(1)] = (creados, m.group(1))
            creados += 1
        else:
            abiertos.pop(m.group(2), None)
    return sorted(abiertos.values())


def con_teclado_virtual(prueba):
    """Una prueba de e2e_menu tal cual, con las teclas, el clic y los menús de Wayland."""
    def envuelta(e):
        e.env["WAYLAND_DEBUG"] = "client"
        e2e_menu.teclas, e2e_menu.preparar = teclas, preparar
        e2e_menu.menus_abiertos = menus_abiertos
        prueba(e)
    envuelta.__doc__ = prueba.__doc__
    return envuelta


def prueba_avisos(e):
    """Con dunst bajo Wayland: el aviso se manda con sus pistas, se ve, y al pulsarlo la página
    recibe "tinda:navegar" con el destino y el aviso se cierra."""
    e.servidor_demo()
    monitor = e2e_avisos.MonitorNotify(e)
    e.arrancar_tinda()
    esperar_carga(e.informe, ORIGEN)
    e.ventana_principal()
    informes = e.guion("avisos", plazo=90)
    comprobar([r["ok"] for r in arnes.resultados(informes)] == [True, True, False, True],
              "resultados del guion: %r" % arnes.resultados(informes))
    esperar(lambda: e.mostrados() == 1, 30, "dunst muestra el aviso")
    llamada = esperar(monitor.todas, 15, "dbus-monitor ve la llamada Notify")[0]
    comprobar(e2e_avisos.pista(llamada, "desktop-entry", "string", '"app.tinda.escritorio"'),
              "sin la pista desktop-entry:\n%s" % llamada)
    captura(e, "avisos")
    e.dunstctl("action", "0")
    rutas = esperar(e.navegaciones, 20, "la página recibe tinda:navegar")
    comprobar(rutas == [{"ruta": e2e_avisos.DESTINO}], "tinda:navegar: %r" % rutas)
    esperar(lambda: e.mostrados() == 0, 20, "el aviso pulsado se cierra")


def prueba_bandeja(e):
    """La bandeja por StatusNotifierItem: el menú se lee por el bus, cerrar la ventana desde el
    compositor la oculta, "abrir" la devuelve y "salir" termina con 0."""
    e.arrancar_con_web()
    datos = e.elemento()
    comprobar(datos["props"]["Status"] == "Active", "propiedades: %r" % datos["props"])
    etiquetas = [h["props"].get("label") for h in datos["menu"]["hijos"]]
    comprobar("Abrir Tinda" in etiquetas and "Salir de Tinda" in etiquetas,
              "menú: %r" % etiquetas)
    ventana = e.ventana_principal()
    subprocess.run(["swaymsg", "[con_id=%s]" % ventana[0], "kill"], capture_output=True,
                   check=True)
    esperar(lambda: not e.ventanas(), 15, "la ventana se oculta")
    comprobar(e.tinda.poll() is None, "cerrar la ventana terminó el programa")
    e.pulsar(datos, "Abrir Tinda")
    e.ventana_principal()
    e.pulsar(datos, "Salir de Tinda")
    comprobar(e.tinda.wait(20) == 0, "estado de salida %r" % e.tinda.returncode)


# grupo: (prueba, entorno)
GRUPOS = {
    "barra": (prueba_barra, arnes.Entorno),
    "arrastre_suelto": (prueba_arrastre_suelto, arnes.EntornoGuiones),
    "bordes": (prueba_bordes, arnes.Entorno),
    "atajos": (con_teclado_virtual(e2e_menu.prueba_atajos), arnes.Entorno),
    "menu": (con_teclado_virtual(e2e_menu.prueba_barra), arnes.Entorno),
    "descargas_panel": (e2e_descargas.prueba_panel, e2e_descargas.Entorno),
    "descargas_navegador": (e2e_descargas.prueba_navegador, e2e_descargas.Entorno),
    "avisos": (prueba_avisos, e2e_avisos.Entorno),
    "bandeja": (prueba_bandeja, e2e_bandeja.Entorno),
}
PRUEBAS = {n: con_registro_limpio(p) for n, (p, _) in GRUPOS.items()}


def crear(nombre, opciones):
    # El ratón y el teclado, antes que el programa, como en un escritorio: las teclas que
    # llegan antes de que un cliente tenga su wl_keyboard se pierden.
    entrada()
    return GRUPOS[nombre][1](nombre, opciones)


if __name__ == "__main__":
    arnes.principal(PRUEBAS, crear)
