#!/usr/bin/env python3
"""Archivos que llegan a la página desde otro programa, en una ventana de verdad bajo X, con
una página propia en el origen web (soltar.html) y otro programa GTK (fuente_arrastre.py):
lo arrastrado de otro programa llega al drop con nombre, tamaño y bytes (un enlace simbólico
no); soltado fuera de una zona no pasa nada ni se navega; lo que arrastra la propia página
con una lista text/uri-list de un archivo local no da nada; archivos copiados y una imagen
en el portapapeles llegan al paste con Ctrl+V. Lo mismo bajo Wayland (los grupos *_wayland),
con el otro programa como segundo cliente de sway y el ratón y el teclado virtuales.

Uso: e2e_soltar.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import os
import re
import select
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import (ORIGEN, WAYLAND, activar, comprobar, esperar, esperar_carga,  # noqa: E402
                   leer_lineas_json)
from e2e_uso import entrada, teclas  # noqa: E402

AQUI = os.path.dirname(os.path.abspath(__file__))
FUENTE = os.path.join(AQUI, "fuente_arrastre.py")
PYTHON_SISTEMA = "/usr/bin/python3"  # el de python3-gi


def uri(ruta):
    from urllib.parse import quote
    return "file://" + quote(ruta)


def de_tipo(e, evento):
    return sorted((i for i in leer_lineas_json(e.informe) if i.get("evento") == evento),
                  key=lambda i: i["n"])


def preparar(e):
    """Los archivos de la prueba (uno secreto, que nunca debe llegar), la página y el programa."""
    carpeta = os.path.join(e.dir, "archivos")
    os.makedirs(carpeta)
    archivos = {
        "nota con espacio.txt": b"hola\x00mundo\n",
        "datos.bin": bytes(range(256)) * 300,
    }
    for nombre, bytes_ in archivos.items():
        with open(os.path.join(carpeta, nombre), "wb") as f:
            f.write(bytes_)
    secreto = os.path.join(e.dir, "secreto.txt")
    with open(secreto, "wb") as f:
        f.write(b"no se entrega")
    os.symlink(secreto, os.path.join(carpeta, "enlace.txt"))
    raiz = os.path.join(e.dir, "web")
    os.makedirs(raiz)
    with open(os.path.join(AQUI, "soltar.html"), encoding="utf-8") as f:
        pagina = f.read().replace("{SECRETO}", uri(secreto))
    with open(os.path.join(raiz, "index.html"), "w", encoding="utf-8") as f:
        f.write(pagina)
    e.servidor_demo(raiz=raiz)
    if WAYLAND:
        e.env["WAYLAND_DEBUG"] = "client"  # para ver qué responde al arrastre (aceptado)
    e.arrancar_tinda()
    carga = esperar_carga(e.informe, ORIGEN)
    ventana = e.ventana_principal()
    delante(ventana[0])
    return carpeta, archivos, secreto, carga, ventana


def delante(wid):
    """La ventana al frente; bajo Wayland, hasta que sway le da el foco del teclado."""
    activar(wid)
    if WAYLAND:
        esperar(lambda: next((n.get("focused") for n in arnes.ventanas_sway()
                              if str(n["id"]) == wid), False), 15, "la ventana con el foco")


def fuente(e, *argumentos):
    """Arranca el otro programa y espera a que esté listo; devuelve su ventana (id, x, y, ancho,
    alto)."""
    p = subprocess.Popen([PYTHON_SISTEMA, FUENTE, *argumentos], env=e.env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    e.procesos.append(p)
    esperar(lambda: select.select([p.stdout], [], [], 0)[0], 15, "el otro programa listo")
    comprobar(p.stdout.readline().strip() == "lista", "el otro programa no arrancó")
    if WAYLAND:
        return ventana_sway(p.pid)
    wid = esperar(lambda: arnes.buscar_ventanas("--name", "Fuente de arrastre"), 15,
                  "la ventana del otro programa")[0]
    # Abajo a la derecha, lejos de la zona de la página.
    subprocess.run(["xdotool", "windowmove", "--sync", wid, "1260", "720"], check=True)
    g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True,
                       text=True).stdout
    v = dict(l.split("=", 1) for l in g.split() if "=" in l)
    return wid, int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def ventana_sway(pid):
    """La ventana del otro programa en sway, llevada abajo a la derecha como bajo X."""
    def buscar():
        return next(((str(n["id"]), n["rect"]["x"], n["rect"]["y"], n["rect"]["width"],
                      n["rect"]["height"]) for n in arnes.ventanas_sway()
                     if n["pid"] == pid and n.get("visible")), None)
    wid = esperar(buscar, 15, "la ventana del otro programa")[0]
    # La posición es la del marco de sway; el contenido queda bajo su título.
    subprocess.run(["swaymsg", "[con_id=%s]" % wid, "move", "position", "1260", "700"],
                   capture_output=True, check=True)
    return esperar(lambda: (buscar() or (0, 0, 0))[1] >= 1260 and buscar()[2] >= 700
                   and buscar(), 15, "la ventana del otro programa abajo a la derecha")


def punto(ventana, carga, id_, fx=0.5, fy=0.5):
    """Un punto de la pantalla dentro del elemento `id_` de la página."""
    r = carga["rects"][id_]
    borde = (ventana[4] - carga["rects"]["barra-titulo"]["ancho"]) / 2
    return (int(ventana[2] + borde + r["x"] + r["ancho"] * fx),
            int(ventana[3] + borde + r["y"] + r["alto"] * fy))


# El ratón: xdotool bajo X, el puntero virtual bajo Wayland.

def mover(x, y):
    if WAYLAND:
        entrada().mover(x, y)
    else:
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)


def boton(pulsado):
    if WAYLAND:
        entrada().boton(pulsado)
    else:
        subprocess.run(["xdotool", "mousedown" if pulsado else "mouseup", "1"], check=True)


def clic_hasta(x, y, condicion, que):
    """Clic en (x, y), otra vez cada dos segundos, hasta que se cumpla `condicion`: con la
    máquina cargada, un clic que llega antes de que la página vea el puntero se pierde."""
    vueltas = [0]

    def intento():
        if vueltas[0] % 20 == 0:
            mover(x, y)
            boton(True)
            boton(False)
        vueltas[0] += 1
        return condicion()
    return esperar(intento, 15, que)


def aceptado(e):
    """Bajo Wayland, si la última respuesta del programa al arrastre lo acepta (con un tipo):
    soltar antes de que llegue al compositor lo cancela."""
    respuestas = re.findall(r"-> wl_data_offer@\d+\.accept\(\d+, (\S+)\)", e.registro())
    return bool(respuestas) and respuestas[-1] != "nil"


def arrastrar(e, desde, hasta, sobre):
    """Pulsa en `desde`, arrastra a pasos hasta `hasta`, espera a `sobre()` (y bajo Wayland a
    que el programa acepte el arrastre) y suelta."""
    mover(*desde)
    boton(True)
    for i in range(1, 4):
        mover(desde[0] - 8 * i, desde[1] - 8 * i)
    pasos = 12
    for i in range(1, pasos + 1):
        mover(int(desde[0] + (hasta[0] - desde[0]) * i / pasos),
              int(desde[1] + (hasta[1] - desde[1]) * i / pasos))
    # Con el programa lento (ASan) el arrastre de la página empieza tarde y el último
    # movimiento ya pasó: mientras se espera, el puntero se sigue moviendo un poco.
    vueltas = [0]

    def moviendo():
        vueltas[0] += 1
        mover(hasta[0] + vueltas[0] % 2 * 2, hasta[1])
        return sobre() and (not WAYLAND or aceptado(e))

    try:
        esperar(moviendo, 15, "el arrastre sobre el destino")
        # Otra vuelta por si el último movimiento llegó antes de la respuesta.
        mover(hasta[0] + 3, hasta[1] + 3)
    finally:
        boton(False)


def centro(v):
    return v[1] + v[3] // 2, v[2] + v[4] // 2


def prueba_soltar(e):
    """Dos archivos y un enlace simbólico arrastrados desde otro programa a la zona: llegan los
    dos archivos, con nombre, tamaño, tipo y bytes, como File de verdad; el enlace no. La
    página vio dragenter/dragover con "Files". Soltados fuera de la zona, nada: ni drop, ni
    navegación."""
    carpeta, archivos, _, carga, ventana = preparar(e)
    nombres = ["nota con espacio.txt", "datos.bin", "enlace.txt"]
    origen = fuente(e, "arrastrar", *[uri(os.path.join(carpeta, n)) for n in nombres])
    arrastrar(e, centro(origen), punto(ventana, carga, "zona"),
              lambda: [i for i in de_tipo(e, "dragover") if i["id"] == "zona"])
    entrada = [i for i in de_tipo(e, "dragenter") if i["id"] == "zona"]
    comprobar(entrada and "Files" in entrada[0]["tipos"], "dragenter sin Files: %r" % entrada)
    soltado = esperar(lambda: de_tipo(e, "soltado"), 15, "el drop en la zona")[0]
    recibidos = {a["nombre"]: a for a in soltado["archivos"]}
    comprobar(sorted(recibidos) == sorted(archivos), "archivos soltados: %r" % sorted(recibidos))
    for nombre, bytes_ in archivos.items():
        a = recibidos[nombre]
        comprobar(a["tamano"] == len(bytes_) and a["bytes"] == bytes_.hex() and a["esFile"],
                  "%s llegó mal: tamaño %r" % (nombre, a["tamano"]))
    comprobar(recibidos["nota con espacio.txt"]["tipo"] == "text/plain",
              "tipo de la nota: %r" % recibidos["nota con espacio.txt"]["tipo"])
    comprobar("Files" in soltado["tipos"], "tipos del drop: %r" % soltado["tipos"])
    comprobar("enlace.txt" in e.registro(), "el enlace saltado no se registró")

    # Fuera de la zona: la página no cancela dragover, así que no hay drop, y nada navega.
    arrastrar(e, centro(origen), punto(ventana, carga, "fuera"),
              lambda: [i for i in de_tipo(e, "dragover") if i["id"] == "fuera"])
    esperar(lambda: [i for i in de_tipo(e, "dragleave") if i["id"] == "fuera"], 15,
            "dragleave al soltar fuera de la zona")
    comprobar(not de_tipo(e, "soltado_fuera") and len(de_tipo(e, "soltado")) == 1,
              "hubo un drop fuera de la zona")
    comprobar(len(de_tipo(e, "carga")) == 1, "la página se recargó o navegó")
    comprobar("navegación rechazada: file:" not in e.registro(), "se intentó navegar al archivo")


def prueba_propio(e):
    """La página arrastra algo suyo con una lista text/uri-list de un archivo local: el drop
    en su zona no trae ningún archivo, ni nada del secreto."""
    _, _, secreto, carga, ventana = preparar(e)
    arrastrar(e, punto(ventana, carga, "propio"), punto(ventana, carga, "zona"),
              lambda: [i for i in de_tipo(e, "dragover") if i["id"] == "zona"])
    comprobar(de_tipo(e, "dragstart"), "la página no empezó su arrastre")
    soltado = esperar(lambda: de_tipo(e, "soltado"), 15, "el drop de la página en su zona")[0]
    comprobar(soltado["archivos"] == [], "un arrastre propio dio archivos: %r"
              % soltado["archivos"])
    comprobar(b"no se entrega".hex() not in str(soltado), "el secreto llegó a la página")
    comprobar("archivo entregado" not in e.registro(), "se pidió un archivo entregado")


def pegar_hasta(e, cumple, que):
    """Ctrl+V hasta que la página vea un paste que cumpla `cumple`: el programa se entera del
    dueño nuevo del portapapeles un momento después que el otro programa."""
    def pegado():
        teclas("ctrl+v")
        return next((i for i in de_tipo(e, "pegado") if cumple(i["archivos"])), None)
    return esperar(pegado, 20, que)


def prueba_pegar(e):
    """Archivos copiados en otro programa (x-special/gnome-copied-files y text/uri-list) y una
    imagen: Ctrl+V en un campo los da al paste de la página en clipboardData."""
    carpeta, archivos, _, carga, ventana = preparar(e)
    fuente(e, "copiar", *[uri(os.path.join(carpeta, n)) for n in sorted(archivos)])
    delante(ventana[0])
    clic_hasta(*punto(ventana, carga, "campo"), lambda: de_tipo(e, "foco"), "el foco en el campo")
    pegado = pegar_hasta(e, lambda a: a, "paste con los archivos copiados")
    recibidos = {a["nombre"]: a for a in pegado["archivos"]}
    comprobar(sorted(recibidos) == sorted(archivos), "archivos pegados: %r" % sorted(recibidos))
    for nombre, bytes_ in archivos.items():
        comprobar(recibidos[nombre]["bytes"] == bytes_.hex(), "%s llegó mal" % nombre)
    comprobar(pegado["id"] == "campo", "el paste fue a %r" % pegado["id"])
    e.procesos[-1].terminate()
    e.procesos[-1].wait()

    png = os.path.join(e.dir, "captura.png")
    subprocess.run(["convert", "-size", "40x30", "xc:red", png], check=True)
    fuente(e, "imagen", png)
    delante(ventana[0])
    imagen = pegar_hasta(e, lambda a: any(f["tipo"].startswith("image/") for f in a),
                         "paste con la imagen")["archivos"]
    comprobar(len(imagen) == 1 and imagen[0]["tipo"] == "image/png"
              and imagen[0]["bytes"].startswith("89504e470d0a1a0a"),
              "imagen pegada: %r" % [(a["nombre"], a["tipo"], a["bytes"][:16]) for a in imagen])


PRUEBAS = {"soltar": prueba_soltar, "propio": prueba_propio, "pegar": prueba_pegar,
           "soltar_wayland": prueba_soltar, "propio_wayland": prueba_propio,
           "pegar_wayland": prueba_pegar}


def crear(nombre, opciones):
    # Bajo Wayland, el ratón y el teclado antes que los programas: lo que llega antes de que un
    # cliente tenga su wl_pointer se pierde.
    if WAYLAND:
        entrada()
    return arnes.Entorno(nombre, opciones)


if __name__ == "__main__":
    arnes.principal(PRUEBAS, crear)
