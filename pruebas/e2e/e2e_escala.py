#!/usr/bin/env python3
"""Pruebas de extremo a extremo de la pantalla: la ventana en una pantalla de escala 2
(aislar.py --escala=2: GDK_SCALE=2 bajo X, la salida de sway a escala 2 bajo Wayland) y el
vidrio bajo Wayland y bajo X (xcompmgr) sobre un fondo de color conocido. Las capturas quedan en --salida.

Uso: e2e_escala.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import AQUI, ORIGEN, WAYLAND, comprobar, esperar, esperar_carga  # noqa: E402

# La pantalla de la prueba mide 1440x900 lógicos a cualquier escala.
POR_DEFECTO = (1224, 765)  # 0,85 × 1440 × 900
MINIMO = (720, 480)
GUARDADO = (1000, 700)
# Los botones de la ventana: a 16 y 14 del borde del contenido, tres de 16 con 7 entre ellos.
BOTONES = (16, 14, 3 * 16 + 2 * 7, 16)
# La raya de media unidad de escala/index.html: izquierda, arriba y ancho.
RAYA = (100, 200, 400)


def escala_del_escritorio():
    if not WAYLAND:
        return int(os.environ.get("GDK_SCALE") or 1)
    r = subprocess.run(["swaymsg", "-r", "-t", "get_outputs"], capture_output=True, text=True,
                       check=True)
    return int(next(o["scale"] for o in json.loads(r.stdout) if o.get("active")))


def grises(png, x, y, ancho, alto):
    """Filas de grises (0 a 255) de un rectángulo de una captura."""
    r = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (ancho, alto, x, y), "+repage",
                        "-colorspace", "Gray", "-depth", "8", "gray:-"], capture_output=True,
                       check=True)
    return [r.stdout[f * ancho:(f + 1) * ancho] for f in range(alto)]


def borde_decoracion(ventana, carga, escala):
    """Lo que la ventana lleva a cada lado del contenido, en píxeles de la ventana: la ventana X
    es la de la decoración del lado del cliente; sway da la geometría sin sombras."""
    if WAYLAND:
        return 0
    return (ventana[4] - carga["rects"]["barra-titulo"]["ancho"] * escala) // 2


def contenido(ventana, borde, escala):
    """El contenido de la ventana en la captura: (x, y, ancho, alto) en píxeles del
    dispositivo. sway los da en píxeles lógicos."""
    _, _, x, y, ancho, alto = ventana
    if WAYLAND:
        return x * escala, y * escala, ancho * escala, alto * escala
    return x + borde, y + borde, ancho - 2 * borde, alto - 2 * borde


def tamano_pagina(carga):
    pagina = carga["rects"]["barra-titulo"]
    return round(pagina["ancho"]), round(pagina["alto"])


def pedir_tamano(ventana, borde, logico, escala):
    """Pide al gestor de ventanas un tamaño lógico del contenido."""
    if WAYLAND:
        subprocess.run(["swaymsg", "[con_id=%s]" % ventana[0], "resize", "set", "width",
                        "%d px" % logico[0], "height", "%d px" % logico[1]], check=True,
                       capture_output=True)
    else:
        subprocess.run(["xdotool", "windowsize", ventana[0], str(logico[0] * escala + 2 * borde),
                        str(logico[1] * escala + 2 * borde)], check=True)


def esperar_tamano(e, wid, borde, logico, escala, que):
    """Espera a que el contenido de la ventana mida `logico` en píxeles lógicos."""
    def medida():
        v = e.geometria(wid)
        if v is None:
            return None
        return tuple(round(n / escala) for n in contenido(v, borde, escala)[2:])
    try:
        return esperar(lambda: medida() == logico and e.geometria(wid), 15, que)
    except arnes.Fallo as fallo:
        raise arnes.Fallo("%s (mide %r lógicos)" % (fallo, medida()))


def comprobar_captura(e, ventana, borde, escala, nombre):
    """En una captura: los botones a 16/14 lógicos y de 16 lógicos, y la raya de media unidad
    CSS en una sola fila de píxeles del dispositivo (la página se pinta a la escala)."""
    captura = os.path.join(e.opciones.salida, "e2e_escala_%s.png" % nombre)
    cx, cy, _, _ = contenido(ventana, borde, escala)
    x, y, ancho = RAYA
    alto = 6 * escala

    def raya():
        """Cada fila alrededor de la raya, promediada a lo ancho, cuando ya se ve."""
        comprobar(arnes.captura_pantalla(captura), "no se pudo hacer la captura")
        filas = grises(captura, cx + (x + 20) * escala, cy + y * escala - alto // 2,
                       (ancho - 40) * escala, alto)
        medias = [sum(f) / len(f) for f in filas]
        return medias if min(medias) < 128 < 230 < max(medias) else None
    medias = esperar(raya, 30, "la página se pinta con su raya")
    print("captura: %s" % captura, flush=True)
    print("raya: grises por fila %r" % [round(m) for m in medias], flush=True)
    oscuras = [m for m in medias if m < 230]
    comprobar(len(oscuras) == 1 and oscuras[0] < 64,
              "la raya de media unidad no es una sola fila negra: %r" % medias)

    # La caja de lo que no es el blanco de la página en la esquina de los botones.
    filas = grises(captura, cx, cy, 100 * escala, 40 * escala)
    marcados = [(c, f) for f, fila in enumerate(filas) for c, g in enumerate(fila) if g < 240]
    comprobar(marcados, "no se ven los botones de la ventana")
    columnas, filas = [c for c, _ in marcados], [f for _, f in marcados]
    caja = (min(columnas), min(filas), max(columnas) + 1 - min(columnas),
            max(filas) + 1 - min(filas))
    esperada = tuple(n * escala for n in BOTONES)
    print("botones: %r, se esperaba %r" % (caja, esperada), flush=True)
    comprobar(all(abs(a - b) <= 2 for a, b in zip(caja, esperada)),
              "botones en %r píxeles del dispositivo, se esperaba %r" % (caja, esperada))


def preparar_web(e):
    """La página de escala/ en el origen, con el informe de la demo."""
    raiz = os.path.join(e.dir, "web")
    os.makedirs(raiz)
    shutil.copy(os.path.join(AQUI, "escala", "index.html"), raiz)
    shutil.copy(os.path.join(e.opciones.demo, "informe.js"), raiz)
    e.servidor_demo(raiz=raiz)


def prueba_escala(e, nombre):
    escala = escala_del_escritorio()
    comprobar(escala == 2, "la pantalla no está a escala 2 (%r): aislar.py --escala=2" % escala)
    preparar_web(e)

    # Sin ajustes: el tamaño por defecto, en píxeles lógicos, y la página a escala 2.
    e.arrancar_tinda()
    carga = esperar_carga(e.informe, ORIGEN)
    comprobar(carga["dpr"] == escala, "devicePixelRatio %r" % carga["dpr"])
    comprobar(tamano_pagina(carga) == POR_DEFECTO,
              "la página mide %r lógicos" % (tamano_pagina(carga),))
    ventana = e.ventana_principal()
    borde = borde_decoracion(ventana, carga, escala)
    ventana = esperar_tamano(e, ventana[0], borde, POR_DEFECTO, escala,
                             "la ventana mide %r lógicos" % (POR_DEFECTO,))
    comprobar_captura(e, ventana, borde, escala, nombre)

    # Más pequeña que el mínimo: se queda en el mínimo lógico.
    pedir_tamano(ventana, borde, (MINIMO[0] // 3, MINIMO[1] // 3), escala)
    ventana = esperar_tamano(e, ventana[0], borde, MINIMO, escala,
                             "la ventana se queda en el mínimo de %r lógicos" % (MINIMO,))

    # El tamaño que queda al salir se guarda en píxeles lógicos, y vuelve así al arrancar.
    pedir_tamano(ventana, borde, GUARDADO, escala)
    esperar_tamano(e, ventana[0], borde, GUARDADO, escala,
                   "la ventana toma %r lógicos" % (GUARDADO,))
    estado = e.terminar_tinda()
    comprobar(estado == 0, "estado de salida %r" % estado)
    guardado = (e.ajustes() or {}).get("ventana")
    comprobar(guardado == list(GUARDADO), "tamaño guardado %r" % guardado)

    e.arrancar_tinda()
    carga = esperar_carga(e.informe, ORIGEN, cuantas=2)
    comprobar(tamano_pagina(carga) == GUARDADO,
              "tras volver a arrancar la página mide %r lógicos" % (tamano_pagina(carga),))
    esperar_tamano(e, e.ventana_principal()[0], borde, GUARDADO, escala,
                   "tras volver a arrancar la ventana mide %r lógicos" % (GUARDADO,))


def prueba_x11(e):
    """GDK_SCALE=2 bajo X: tamaños lógicos (por defecto, mínimo, guardado y restaurado),
    botones de 16 lógicos a 16/14, y la página pintada a escala 2."""
    comprobar(not WAYLAND, "esta prueba es de X11")
    prueba_escala(e, "x11")


def prueba_wayland(e):
    """Lo mismo con la salida de sway a escala 2."""
    comprobar(WAYLAND, "esta prueba es de Wayland")
    prueba_escala(e, "wayland")


# El fondo de la página de la demo (demo/app.css): #f7f7f9 opaco al 86 %. Con vidrio, la
# ventana lo mezcla con el escritorio; sin él, con su propio fondo opaco del mismo color.
FONDO_PAGINA = (247, 247, 249)
OPACIDAD_PAGINA = 0.86
# El escritorio de sway, pintado por swaybg: un color que la página no tiene.
AZUL = (0, 0, 255)
# El de xcompmgr cuando la raíz no tiene fondo puesto.
GRIS_XCOMPMGR = (128, 128, 128)


def color_mediano(png, x, y, ancho, alto):
    """El color mediano, canal a canal, de un rectángulo de una captura (uno de cada cuatro
    píxeles a lo ancho y a lo alto): el del fondo, sin lo poco que tiene color propio."""
    r = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (ancho, alto, x, y), "+repage",
                        "-sample", "25%", "-depth", "8", "rgb:-"], capture_output=True,
                       check=True).stdout
    return tuple(sorted(r[c::3])[len(r) // 6] for c in range(3))


def cerca(color, esperado):
    return max(abs(a - b) for a, b in zip(color, esperado)) <= 4


def comprobar_vidrio(e, escritorio, con_vidrio, pasos):
    """Arranca con la web y, tras cada paso (guion, tipo de vidrio que queda), mira en una
    captura que la barra de la página mezcle el color del escritorio si hay vidrio
    (con_vidrio(color)) y que sea la de la página opaca si no."""
    captura = os.path.join(e.opciones.salida, "e2e_escala_%s.png" % e.nombre)
    visto = [None]

    def se_ve(rectangulo, como):
        comprobar(arnes.captura_pantalla(captura), "no se pudo hacer la captura")
        visto[0] = color_mediano(captura, *rectangulo)
        return como(visto[0])
    esperar(lambda: se_ve((0, 0, 8, 8), lambda c: cerca(c, escritorio)), 15,
            "el escritorio de color conocido")

    escala = escala_del_escritorio()
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    cx, cy, _, _ = contenido(ventana, borde_decoracion(ventana, carga, escala), escala)
    # La barra de título de la página, sin su raya de abajo: casi toda es fondo de página.
    barra = (cx, cy + 4 * escala, round(carga["rects"]["barra-titulo"]["ancho"] * escala),
             32 * escala)
    for guion, tipo in pasos:
        if guion:
            cambio = arnes.resultados(e.guion(guion))[0]
            comprobar(cambio["ok"] and cambio["valor"]["tipo"] == tipo,
                      "%s: %r" % (guion, cambio))
        else:
            comprobar("vidrio: %s" % tipo in e.registro(), "el vidrio no arrancó en %s" % tipo)
        como = con_vidrio if tipo == "clasico" else lambda c: cerca(c, FONDO_PAGINA)
        try:
            esperar(lambda: se_ve(barra, como), 30, "la barra con vidrio %s" % tipo)
        except arnes.Fallo as fallo:
            raise arnes.Fallo("%s: se ve %r" % (fallo, visto[0]))
        print("vidrio %s: la barra se ve %r" % (tipo, visto[0]), flush=True)


def prueba_vidrio_wayland(e):
    """Bajo Wayland la barra de la página de la demo deja ver el escritorio azul con el vidrio
    puesto, deja de verlo al quitarlo desde la página y lo vuelve a ver al ponerlo."""
    comprobar(WAYLAND, "esta prueba es de Wayland")
    subprocess.run(["swaymsg", "output", "*", "bg", "#%02x%02x%02x" % AZUL, "solid_color"],
                   check=True, capture_output=True)
    # El fondo de la página sobre el azul, a su opacidad.
    mezcla = tuple(round(OPACIDAD_PAGINA * p + (1 - OPACIDAD_PAGINA) * f)
                   for p, f in zip(FONDO_PAGINA, AZUL))
    comprobar_vidrio(e, AZUL, lambda c: cerca(c, mezcla),
                     ((None, "clasico"), ("vidrio_apagar", "ninguno"),
                      ("vidrio_encender", "clasico")))


def prueba_vidrio_x11(e):
    """Bajo X con xcompmgr, arrancando con el vidrio quitado en los ajustes: la barra se ve
    opaca, deja ver el escritorio gris al poner el vidrio desde la página (sin GPU, la vista
    pasa entonces a componer con aceleración: sin ella WebKit pinta el fondo opaco) y deja de
    verlo al quitarlo."""
    comprobar(not WAYLAND, "esta prueba es de X11")
    arnes.arrancar_xcompmgr(e)
    os.makedirs(os.path.dirname(e.ruta_ajustes()))
    with open(e.ruta_ajustes(), "w", encoding="utf-8") as f:
        json.dump({"vidrio": False}, f)
    # Bajo xcompmgr el gris asoma menos que la opacidad de la página (se ve 241 donde la mezcla
    # daría 230, igual con o sin aceleración): basta con que la barra se oscurezca hacia él.
    comprobar_vidrio(e, GRIS_XCOMPMGR, lambda c: all(v <= p - 4 for v, p in zip(c, FONDO_PAGINA)),
                     ((None, "ninguno"), ("vidrio_encender", "clasico"),
                      ("vidrio_apagar", "ninguno")))


PRUEBAS = {
    "x11": prueba_x11,
    "wayland": prueba_wayland,
    "vidrio_wayland": prueba_vidrio_wayland,
    "vidrio_x11": prueba_vidrio_x11,
}

if __name__ == "__main__":
    arnes.principal(PRUEBAS, arnes.EntornoGuiones)
