#!/usr/bin/env python3
"""Pruebas de extremo a extremo de la ventana: la página de arranque, los globales de la página,
los enlaces, las ventanas secundarias, la barra propia, el alto contraste, la segunda instancia,
un origen que contesta 500, los iframes (también uno ajeno que mueve la ventana de arriba), las
señales de salida, un estado de ventanas dañado y la muerte del proceso web.
El escritorio de cada prueba lo pone arnes.py.

Uso: e2e_ventana.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import (AQUI, CARPETA_APP, ORIGEN, PUERTO, activar, cargas, clic,  # noqa: E402
                   clic_en, comprobar, desviacion_de_region, esperar, esperar_carga,
                   leer_lineas_json, puerto_libre)


def esperar_abierto(e, n, direccion):
    """El navegador falso recibe `direccion` como lo n-ésimo que se abre fuera."""
    esperar(lambda: len(e.abiertos()) >= n, 15, "el navegador falso recibe %s" % direccion)
    comprobar(e.abiertos()[n - 1] == direccion,
              "se abrió fuera %r, se esperaba %r" % (e.abiertos()[n - 1], direccion))


def prueba_arranque(e):
    """La página de arranque se ve sin origen, y se cambia sola por la web cuando aparece."""
    puerto_libre(PUERTO)
    e.arrancar_tinda()
    ventana = e.ventana_principal()
    # Sin el borde ni la franja de los botones: una página en blanco da 0. Se mira hasta que
    # la página de arranque se pinta.
    captura = os.path.join(e.dir, "arranque.png")
    _, _, x, y, ancho, alto = ventana

    def pintada():
        subprocess.run(["import", "-window", "root", captura], check=True)
        return desviacion_de_region(captura, x + 10, y + 50, ancho - 20, alto - 60) > 0.01
    esperar(pintada, 30, "la página de arranque se ve en la ventana")
    comprobar(e.tinda.poll() is None, "tinda terminó sin origen")
    # Los docks casan la ventana con su lanzador (StartupWMClass) por WM_CLASS.
    clase = arnes.propiedad_x(ventana[0], "WM_CLASS")
    comprobar(clase == 'WM_CLASS(STRING) = "%s", "%s"' % (CARPETA_APP, CARPETA_APP),
              "clase de ventana inesperada: %r" % clase)

    _, informe = e.servidor_demo()
    carga = esperar_carga(informe, ORIGEN, plazo=20)
    comprobar(carga["titulo"] == "Tinda (demo)", "título inesperado: %r" % carga["titulo"])


def prueba_globales(e):
    """Los cuatro globales y la API, como los ve la página de la web."""
    carga = e.arrancar_con_web()
    g = carga["globales"]
    esperado = {"origen": ORIGEN, "marca": "Tinda", "ruta": None, "barra": True}
    for clave, valor in esperado.items():
        comprobar(g[clave] == valor, "global %s = %r, se esperaba %r" % (clave, g[clave], valor))
    comprobar(sorted(g["definidos"]) == sorted(["__TINDA_ORIGEN_WEB__", "__TINDA_MARCA__",
                                                "__TINDA_RUTA_INICIAL__",
                                                "__TINDA_BARRA_INTEGRADA__"]),
              "globales definidos: %r" % g["definidos"])
    comprobar(carga["api"] == "object", "window.__TINDA__ es %r" % carga["api"])


def prueba_enlaces(e):
    """Fuera lo de otro origen (y el correo) sin que la página se mueva; dentro lo del mismo."""
    carga = e.arrancar_con_web()
    informe = e.informe
    ventana = e.ventana_principal()

    casos = [("enlace-otro-origen", "https://ejemplo.invalid/ruta?x=1"),
             ("enlace-correo", "mailto:ana@ejemplo.invalid")]
    for n, (id_, direccion) in enumerate(casos, 1):
        clic_en(ventana, carga, id_)
        esperar_abierto(e, n, direccion)
    # Una página de error no informaría; que el enlace siguiente siga donde estaba prueba que
    # la vista no se movió. Las navegaciones del marco principal van en orden: si los enlaces
    # de fuera hubieran cargado algo, estaría antes que otra.html.
    clic_en(ventana, carga, "enlace-mismo-origen")
    esperar_carga(informe, ORIGEN + "otra.html")
    comprobar([c["pagina"] for c in cargas(informe)] == [ORIGEN, ORIGEN + "otra.html"],
              "la página cambió: %r" % cargas(informe)[1:])
    comprobar(len(e.abiertos()) == len(casos), "se abrió fuera de más: %r" % e.abiertos())


def prueba_ventana_nueva(e):
    """Dos window.open: una sola ventana secundaria, que acaba mostrando la segunda página."""
    carga = e.arrancar_con_web()
    informe = e.informe
    ventana = e.ventana_principal()
    emergente = ORIGEN + "emergente.html?n=%d"

    for n in (1, 2):
        # La secundaria puede tapar el botón: la principal se trae delante antes del clic (clic
        # espera a que sea la de arriba bajo el puntero).
        activar(ventana[0])
        clic_en(ventana, carga, "abrir-ventana-%d" % n)
        c = esperar_carga(informe, emergente % n)
        comprobar(c["globales"]["definidos"] == [],
                  "la ventana secundaria tiene globales de página: %r" % c["globales"])
    secundarias = esperar(
        lambda: [w for w in e.ventanas() if w[0] != ventana[0] and w[1] == "Emergente 2"], 15,
        "la ventana secundaria titulada \"Emergente 2\"")
    otras = [w for w in e.ventanas() if w[0] != ventana[0]]
    comprobar(len(otras) == 1, "ventanas además de la principal: %r" % otras)
    orden = [c["pagina"] for c in cargas(informe) if "emergente" in c["pagina"]]
    comprobar(orden == [emergente % 1, emergente % 2], "cargas de la emergente: %r" % orden)
    comprobar(secundarias[0][4:] == (1040, 760), "tamaño de la secundaria: %r" % (secundarias[0],))

    # Cerrada por el gestor de ventanas, se destruye; la siguiente petición crea otra nueva.
    subprocess.run(["wmctrl", "-i", "-c", secundarias[0][0]], check=True)
    esperar(lambda: [w[0] for w in e.ventanas()] == [ventana[0]], 15,
            "la secundaria desaparece al cerrarla")
    activar(ventana[0])
    clic_en(ventana, carga, "abrir-ventana-1")
    esperar_carga(informe, emergente % 1, cuantas=2)
    nueva = esperar(lambda: [w for w in e.ventanas() if w[1] == "Emergente 1"], 15,
                    "una secundaria nueva titulada \"Emergente 1\"")
    comprobar(nueva[0][0] != secundarias[0][0], "se reutilizó la ventana cerrada")
    comprobar(nueva[0][4:] == (1040, 760), "tamaño de la secundaria nueva: %r" % (nueva[0],))
    comprobar(e.abiertos() == [], "se abrió fuera: %r" % e.abiertos())


# Centro de los botones propios respecto al contenido (margen 16/14, botones de 16 px, 7 px
# entre ellos).
BOTONES = {"cerrar": (24, 22), "minimizar": (47, 22), "maximizar": (70, 22)}


def ancho_de_pagina(e):
    """El ancho en px CSS que dio la página principal en su último cambio de tamaño (0 si no
    cambió desde que cargó)."""
    tamanos = [i["ancho"] for i in e.informes()
               if i.get("evento") == "tamano" and i.get("pagina") == ORIGEN]
    return tamanos[-1] if tamanos else 0


def pixeles(x, y, lado):
    """Los píxeles de un cuadrado de la pantalla centrado en (x, y)."""
    return subprocess.run(["import", "-silent", "-window", "root", "-crop",
                           "%dx%d+%d+%d" % (lado, lado, x - lado // 2, y - lado // 2), "rgb:-"],
                          capture_output=True, check=True).stdout


def pulsar_boton(ventana, borde, nombre):
    """Clic en un botón propio, con el puntero llegando desde fuera de él."""
    bx, by = BOTONES[nombre]
    x, y = int(ventana[2] + borde + bx), int(ventana[3] + borde + by)
    antes = pixeles(x, y, 10)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    # El botón se entera de que el puntero entró cuando se pinta resaltado.
    esperar(lambda: pixeles(x, y, 10) != antes, 15, "el botón %s resaltado bajo el puntero"
            % nombre)
    subprocess.run(["xdotool", "click", "1"], check=True)


def prueba_barra(e):
    """La barra propia: botones de cerrar, minimizar y maximizar sobre la página, y la zona de
    arrastre de la página (doble clic alterna el maximizado y arrastrar mueve la ventana, los
    dos por el puente de órdenes)."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    wid, ancho_normal = ventana[0], ventana[4]
    borde = (ancho_normal - carga["rects"]["barra-titulo"]["ancho"]) / 2
    pantalla = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                              check=True).stdout.split()
    ancho_pantalla = int(pantalla[0])

    pulsar_boton(ventana, borde, "maximizar")
    esperar(lambda: (e.geometria(wid) or ventana)[4] >= ancho_pantalla - 10, 15,
            "el botón de maximizar maximiza")
    # Los iconos de los botones, ya pintados, salen de los PNG simbólicos del tema: el cargador
    # de SVG (librsvg, unos 6 MiB residentes) no entra en el proceso.
    with open("/proc/%d/maps" % e.tinda.pid) as f:
        comprobar("librsvg" not in f.read(), "los iconos de los botones cargaron librsvg")
    # Doble clic en una parte vacía de la barra de la página: vuelve al tamaño de antes.
    g = e.geometria(wid)
    x, y = g[2] + g[4] * 3 // 4, g[3] + 20
    # La página tiene que haberse extendido hasta ese punto (la vista web cambia de tamaño
    # después que la ventana) y la ventana ha de estar bajo el puntero.
    ancho_inicial, dpr = carga["rects"]["barra-titulo"]["ancho"], carga.get("dpr", 1)
    esperar(lambda: ancho_de_pagina(e) > ancho_inicial
            and ancho_de_pagina(e) * dpr > g[4] * 3 // 4, 15,
            "la página se extiende con la ventana maximizada")
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    esperar(lambda: arnes.puntero_en(wid, x, y), 15, "el puntero en la barra de la página")
    subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], check=True)
    ventana = esperar(lambda: (e.geometria(wid) or ventana)[4] == ancho_normal
                      and e.geometria(wid), 15, "el doble clic en la barra restaura")

    # Arrastrar desde la barra mueve la ventana.
    x0, y0 = ventana[2] + ventana[4] * 3 // 4, ventana[3] + borde + 20
    subprocess.run(["xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1"],
                   check=True)
    # El gestor de ventanas toma el puntero cuando le llega la petición de la página: hasta
    # entonces el movimiento se pierde. El puntero va y viene (0 a 120 px) con el botón pulsado
    # hasta que la ventana se ha movido; tras cada vuelta sin moverse, se suelta y se vuelve a
    # pulsar (un gesto nuevo, por si el gestor no aceptó el anterior).
    antes, pasos = ventana, [0]

    def arrastrar():
        pasos[0] += 1
        desplazamiento = 10 * abs(12 - (pasos[0] + 12) % 24)
        if desplazamiento == 0:
            subprocess.run(["xdotool", "mouseup", "1"], check=True)
            subprocess.run(["xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown",
                            "1"], check=True)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x0 + desplazamiento),
                        str(y0 + desplazamiento * 4 // 5)], check=True)
        g = e.geometria(wid)
        return g if g and abs(g[2] - antes[2]) >= 50 else None
    try:
        ventana = esperar(arrastrar, 30, "arrastrar la barra mueve la ventana (estaba en %d,%d)"
                          % antes[2:4])
    finally:
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
    ventana = e.geometria(wid) or ventana

    pulsar_boton(ventana, borde, "minimizar")
    esperar(lambda: e.geometria(wid) is None, 15, "el botón de minimizar la quita de la vista")
    activar(wid)
    ventana = esperar(lambda: e.geometria(wid), 15, "vuelve al activarla")

    # Cerrar pasa por el mismo camino que el cierre del gestor: la ventana deja de verse
    # (oculta o destruida, según lo que decida el núcleo); si el proceso sale, sale bien.
    pulsar_boton(ventana, borde, "cerrar")
    esperar(lambda: e.geometria(wid) is None, 15, "el botón de cerrar cierra")
    if e.tinda.poll() is not None:
        comprobar(e.tinda.returncode == 0, "estado de salida al cerrar: %r" % e.tinda.returncode)
    comprobar(e.abiertos() == [], "se abrió fuera: %r" % e.abiertos())


def prueba_alto_contraste(e):
    """El alto contraste del escritorio (GSettings, vía dconf en el bus de la prueba) llega a
    la página como "tinda:transparencia" cuando la ventana vuelve a tener el foco."""
    e.arrancar_con_web()
    ventana = e.ventana_principal()
    subprocess.run(["gsettings", "set", "org.gnome.desktop.a11y.interface", "high-contrast",
                    "true"], check=True, env=e.env)
    # Se le quita y se le devuelve el foco hasta que la página se entera.
    def alternar_foco():
        subprocess.run(["xdotool", "windowminimize", "--sync", ventana[0]], check=False)
        activar(ventana[0])
        return e.eventos("tinda:transparencia", pagina=None)
    recibidos = esperar(alternar_foco, 20, "el evento tinda:transparencia")
    comprobar(recibidos[-1] == {"reducida": True}, "carga del evento: %r" % recibidos)


# Los botones de un proceso tal como los leen los lectores de pantalla (AT-SPI): una línea
# JSON con [nombre, descripción] de cada botón fuera del contenido web.
BOTONES_ATSPI = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def recorrer(o, salida):
    if o.get_role() == Atspi.Role.DOCUMENT_WEB:
        return
    if o.get_role() == Atspi.Role.PUSH_BUTTON:
        salida.append([o.get_name(), o.get_description()])
    for i in range(o.get_child_count()):
        hijo = o.get_child_at_index(i)
        if hijo is not None:
            recorrer(hijo, salida)

escritorio = Atspi.get_desktop(0)
salida = []
for i in range(escritorio.get_child_count()):
    app = escritorio.get_child_at_index(i)
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        recorrer(app, salida)
print(json.dumps(salida))
"""


def prueba_accesible(e):
    """Los tres botones de la barra propia dicen su nombre (AT-SPI) y su ayuda en el idioma
    del sistema, no en inglés ni en español fijos."""
    e.env["LANGUAGE"] = "de_DE"
    e.env.pop("NO_AT_BRIDGE", None)
    e.arrancar_con_web()
    e.ventana_principal()

    def botones():
        r = subprocess.run(["/usr/bin/python3", "-c", BOTONES_ATSPI, str(e.tinda.pid)],
                           env=e.env, capture_output=True, text=True, timeout=30)
        comprobar(r.returncode == 0, "AT-SPI: %s" % r.stderr)
        leidos = json.loads(r.stdout)
        return leidos if len(leidos) >= 3 else None
    leidos = esperar(botones, 30, "los botones de la ventana en AT-SPI")
    esperado = [["Fenster schlie\u00dfen"] * 2, ["Minimieren"] * 2, ["Maximieren"] * 2]
    comprobar(leidos == esperado, "botones en AT-SPI: %r" % leidos)


def prueba_segunda_instancia(e):
    """Un segundo arranque (con argumentos que GLib tomaría por opciones) entrega su línea a la
    instancia que corre y termina con 0; la ventana principal, oculta, vuelve a verse."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    borde = (ventana[4] - carga["rects"]["barra-titulo"]["ancho"]) / 2
    pulsar_boton(ventana, borde, "cerrar")
    esperar(lambda: e.geometria(ventana[0]) is None, 15, "la ventana se oculta al cerrarla")
    comprobar(e.tinda.poll() is None, "cerrar la ventana principal terminó el programa")

    e.lanzar_otra_vez("--gapplication-service", "--", "-x", "tinda://abrir?a=1")
    esperar(lambda: e.geometria(ventana[0]), 15, "la ventana principal vuelve a verse")
    comprobar(len(cargas(e.informe)) == 1, "la página se recargó: %r" % cargas(e.informe)[1:])


class Manejador500(http.server.BaseHTTPRequestHandler):
    """Origen que contesta 500 en "/" y anota el Accept de cada petición."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.peticiones.append((self.path, self.headers.get("Accept", "")))
        cuerpo = b"<!doctype html><title>500</title><h1>500</h1>"
        self.send_response(500 if self.path == "/" else 404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)


class Servidor6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


def prueba_error_500(e):
    """Un 500 en "/" cuenta como origen alcanzado: la página de arranque navega a él.

    La sonda de la página de arranque es un fetch (Accept */*); la navegación del marco
    principal pide HTML (Accept text/html...). Se espera una de cada, en ese orden."""
    puerto_libre(PUERTO)
    peticiones = []
    servidores = []
    for clase, host in ((http.server.ThreadingHTTPServer, "127.0.0.1"), (Servidor6, "::1")):
        try:
            s = clase((host, PUERTO), Manejador500)
        except OSError:
            continue
        s.peticiones = peticiones
        s.daemon_threads = True
        threading.Thread(target=s.serve_forever, daemon=True).start()
        servidores.append(s)
    try:
        e.arrancar_tinda()
        navegacion = lambda: [p for p in peticiones if p[0] == "/" and "text/html" in p[1]]
        esperar(navegacion, 30, "la navegación del marco principal a %s" % ORIGEN)
        primera = next(p for p in peticiones if p[0] == "/")
        comprobar("text/html" not in primera[1],
                  "lo primero no fue la sonda de la página de arranque: %r" % (peticiones,))
        comprobar(e.abiertos() == [], "se abrió fuera: %r" % e.abiertos())
    finally:
        for s in servidores:
            s.shutdown()
            s.server_close()


def prueba_marcos(e):
    """Los iframes de la web (otro origen, srcdoc, data:, blob:) cargan y navegan dentro; lo
    que el marco principal pide de otros sitios va al navegador y la página se queda."""
    raiz_ajena = os.path.join(e.dir, "ajena")
    os.makedirs(raiz_ajena)
    for nombre in ("hijo.html", "hijo2.html"):
        shutil.copy(os.path.join(AQUI, "marcos", nombre), raiz_ajena)
    puerto_ajeno, informe_ajeno = e.servidor_demo(raiz=raiz_ajena, puerto=0)
    raiz = os.path.join(e.dir, "web")
    os.makedirs(raiz)
    for nombre in ("informe.js", "emergente.html", "app.css", "app.js"):
        shutil.copy(os.path.join(e.opciones.demo, nombre), raiz)
    with open(os.path.join(AQUI, "marcos", "principal.html"), encoding="utf-8") as f:
        pagina = f.read().replace("{PUERTO_AJENO}", str(puerto_ajeno))
    with open(os.path.join(raiz, "index.html"), "w", encoding="utf-8") as f:
        f.write(pagina)
    _, informe = e.servidor_demo(raiz=raiz)
    e.arrancar_tinda()

    esperar_carga(informe, ORIGEN)
    hijo = "http://127.0.0.1:%d/hijo.html" % puerto_ajeno
    carga_hijo = esperar_carga(informe_ajeno, hijo)
    marcos = lambda: {i["marco"] for i in leer_lineas_json(informe) if i.get("evento") == "marco"}
    esperar(lambda: marcos() >= {"srcdoc", "data", "blob"}, 30,
            "los iframes srcdoc, data: y blob: cargan (llegaron %r)" % marcos())
    sonda = esperar(lambda: [i for i in leer_lineas_json(informe) if i.get("evento") == "sonda"],
                    15, "informe de la sonda")[0]
    ventana = e.ventana_principal()
    dpr = sonda.get("dpr", 1)

    # Un enlace dentro del iframe ajeno navega el iframe, no va al navegador.
    marco = sonda["rects"]["marco-ajeno"]
    enlace = carga_hijo["rects"]["enlace-en-marco"]
    clic(ventana, sonda["ancho"], {"x": marco["x"] + enlace["x"], "y": marco["y"] + enlace["y"],
                                   "ancho": enlace["ancho"], "alto": enlace["alto"]}, dpr)
    esperar_carga(informe_ajeno, "http://127.0.0.1:%d/hijo2.html" % puerto_ajeno)

    # Un enlace con target=_blank no abre ventana ni va fuera: la web abre fuera con su comando.
    # Se comprueba tras los clics siguientes, que el programa atiende después de este.
    clic(ventana, sonda["ancho"], sonda["rects"]["enlace-blank"], dpr)

    # Del marco principal: un enlace y dos location desde script. Todo al navegador falso; la
    # página se queda (ni se muestra hijo2.html en el marco principal ni una página de error).
    casos = [("js-ajeno", "http://127.0.0.1:%d/hijo2.html?desde=principal" % puerto_ajeno),
             ("js-invalido", "https://ejemplo.invalid/js"),
             ("enlace-otro-origen", "https://ejemplo.invalid/ruta?x=1")]
    for n, (id_, direccion) in enumerate(casos, 1):
        clic(ventana, sonda["ancho"], sonda["rects"][id_], dpr)
        esperar_abierto(e, n, direccion)
    comprobar(len(e.ventanas()) == 1, "target=_blank abrió una ventana: %r" % e.ventanas())
    comprobar(cargas(informe, ORIGEN + "emergente.html?n=9") == [], "target=_blank cargó la página")
    comprobar(e.abiertos() == [d for _, d in casos], "se abrió fuera: %r" % e.abiertos())
    comprobar(len(cargas(informe)) == 1, "el marco principal cambió: %r" % cargas(informe)[1:])
    comprobar(cargas(informe_ajeno, casos[0][1]) == [],
              "el marco principal mostró %s" % casos[0][1])


def web_con_marco_ajeno(e, pagina_ajena):
    """La web en el origen con un iframe de otro origen que muestra `pagina_ajena` (de marcos/)
    y el programa; devuelve (puerto ajeno, informe ajeno, sonda de la web, carga del iframe)."""
    raiz_ajena = os.path.join(e.dir, "ajena")
    os.makedirs(raiz_ajena)
    for nombre in (pagina_ajena, "hijo2.html"):
        shutil.copy(os.path.join(AQUI, "marcos", nombre), raiz_ajena)
    puerto_ajeno, informe_ajeno = e.servidor_demo(raiz=raiz_ajena, puerto=0)
    raiz = os.path.join(e.dir, "web")
    os.makedirs(raiz)
    shutil.copy(os.path.join(e.opciones.demo, "informe.js"), raiz)
    with open(os.path.join(AQUI, "marcos", "principal_ajeno.html"), encoding="utf-8") as f:
        pagina = f.read().replace("{PUERTO_AJENO}", str(puerto_ajeno))
    with open(os.path.join(raiz, "index.html"), "w", encoding="utf-8") as f:
        f.write(pagina.replace("{PAGINA_AJENA}", pagina_ajena))
    _, informe = e.servidor_demo(raiz=raiz)
    e.arrancar_tinda()
    esperar_carga(informe, ORIGEN)
    carga = esperar_carga(informe_ajeno, "http://127.0.0.1:%d/%s" % (puerto_ajeno, pagina_ajena))
    sonda = esperar(lambda: [i for i in leer_lineas_json(informe) if i.get("evento") == "sonda"],
                    15, "informe de la sonda")[0]
    return puerto_ajeno, informe_ajeno, sonda, carga


def clic_en_marco(e, sonda, carga, id_):
    """Clic en el elemento `id_` del iframe ajeno, según su informe de carga."""
    marco, r = sonda["rects"]["marco-ajeno"], carga["rects"][id_]
    clic(e.ventana_principal(), sonda["ancho"],
         {"x": marco["x"] + r["x"], "y": marco["y"] + r["y"], "ancho": r["ancho"],
          "alto": r["alto"]}, sonda.get("dpr", 1))


def prueba_marco_arriba(e):
    """Un iframe ajeno al que el usuario hizo un clic manda con ese clic la ventana de arriba a
    otro sitio: se abre fuera una vez. Lo que manda después desde temporizadores, ya sin gesto,
    se juzga como suyo (no como del documento principal): se descarta, y la página se queda."""
    puerto, informe_ajeno, sonda, carga = web_con_marco_ajeno(e, "arriba.html")
    clic_en_marco(e, sonda, carga, "arriba")
    destino = "http://127.0.0.1:%d/hijo2.html" % puerto
    esperar_abierto(e, 1, destino + "?arriba=gesto")
    descarte = "salida descartada: de un marco ajeno sin gesto del usuario: %s?…" % destino
    juzgadas = lambda: len(e.abiertos()) + e.registro().count(descarte)
    esperar(lambda: juzgadas() >= 11, 30, "las once navegaciones de arriba, juzgadas")
    comprobar(e.abiertos() == [destino + "?arriba=gesto"], "se abrió fuera: %r" % e.abiertos())
    comprobar(e.registro().count(descarte) == 10, "descartadas: %d" % e.registro().count(descarte))
    comprobar(len(cargas(e.informe)) == 1, "el marco principal cambió: %r" % cargas(e.informe)[1:])
    comprobar([c for c in cargas(informe_ajeno) if "hijo2" in c["pagina"]] == [],
              "el marco principal mostró la página ajena")


def prueba_senales(e):
    """SIGTERM y SIGINT son una salida ordenada: estado 0 y el tamaño guardado al salir."""
    _, informe = e.servidor_demo()
    ajustes = e.ruta_ajustes()
    for n, senal in enumerate((signal.SIGTERM, signal.SIGINT), 1):
        if os.path.exists(ajustes):
            os.remove(ajustes)
        e.arrancar_tinda()
        esperar_carga(informe, ORIGEN, cuantas=n)
        e.ventana_principal()
        estado = e.terminar_tinda(senal)
        comprobar(estado == 0, "%s: estado de salida %r" % (senal.name, estado))
        comprobar(os.path.exists(ajustes), "%s: no se guardaron los ajustes al salir" % senal.name)
        with open(ajustes, encoding="utf-8") as f:
            ventana = json.load(f).get("ventana")
        # 0.85 × 1440 × 900 de la pantalla de la prueba.
        comprobar(ventana == [1224, 765], "%s: tamaño guardado %r" % (senal.name, ventana))


def prueba_estado_danado(e):
    """Un estado de ventanas dañado no para el arranque: la web se carga y queda un aviso."""
    _, informe = e.servidor_demo()
    carpeta = os.path.join(e.carpeta_config, CARPETA_APP)
    os.makedirs(carpeta, exist_ok=True)
    ventanas = os.path.join(carpeta, "ventanas.json")
    # El primero paraba cada arranque (le faltan claves); el segundo está dañado de verdad (hondo
    # pero bajo el tope de 64 KiB: lo para el analizador).
    for n, texto in enumerate(('{"principal":{"x":10,"y":20}}',
                               '{"principal":{"x":"diez","y":' + "[" * 60000 + "}"), 1):
        with open(ventanas, "w") as f:
            f.write(texto)
        e.arrancar_tinda()
        esperar_carga(informe, ORIGEN, cuantas=n)
        e.ventana_principal()
        registro = e.registro()
        danado = "estado de las ventanas dañado, se usa el de por defecto" in registro
        comprobar(danado == (n == 2), "arranque %d: aviso de estado dañado %r" % (n, danado))
        comprobar("excepción" not in registro, "arranque %d: %s" % (n, registro[-500:]))
        if n == 1:
            estado = e.terminar_tinda()
            comprobar(estado == 0, "estado de salida %r" % estado)
    # El registro, con direcciones y rutas del usuario, solo lo lee el usuario.
    logs = os.path.join(e.env["XDG_STATE_HOME"], CARPETA_APP)
    for ruta, modo in ((logs, 0o700), (os.path.join(logs, "tinda.log"), 0o600)):
        actual = os.stat(ruta).st_mode & 0o777
        comprobar(actual == modo, "%s: modo %o, se esperaba %o" % (ruta, actual, modo))


def procesos_web(pid):
    """Los WebKitWebProcess vivos que descienden del proceso `pid` (con el aislamiento de
    WebKit cuelgan de bwrap, no del programa)."""
    return [p for p, nombre in arnes.arbol_de_procesos(pid).items()
            if p != pid and nombre.startswith("WebKitWebProces")]


def prueba_proceso_web(e):
    """Si el proceso web muere (un fallo del motor o del rasterizador), la ventana recarga la
    página en vez de quedarse en blanco; si muere tres veces más en el mismo minuto, enseña la
    pantalla de reintento de la página de arranque, que vuelve a la web pasado un rato."""
    e.arrancar_con_web()
    for n in range(2, 6):
        pid = esperar(lambda: procesos_web(e.tinda.pid), 15, "el proceso web de la ventana")[0]
        os.kill(pid, signal.SIGKILL)
        esperar(lambda: pid not in procesos_web(e.tinda.pid), 15, "el proceso web muerto")
        if n < 5:
            esperar_carga(e.informe, ORIGEN, cuantas=n)
            comprobar(e.tinda.poll() is None, "tinda terminó con el proceso web")
    esperar(lambda: "muestra la pantalla de reintento" in e.registro(), 15,
            "el registro dice que enseña la pantalla de reintento")
    # La pantalla de reintento se ve (una vista sin proceso web queda en blanco)...
    _, _, x, y, ancho, alto = e.ventana_principal()
    captura = os.path.join(e.dir, "reintento.png")

    def pintada():
        subprocess.run(["import", "-window", "root", captura], check=True)
        return desviacion_de_region(captura, x + 10, y + 50, ancho - 20, alto - 60) > 0.01
    esperar(pintada, 30, "la pantalla de reintento se ve en la ventana")
    comprobar(len(cargas(e.informe, ORIGEN)) == 4,
              "cargas tras cuatro muertes: %d" % len(cargas(e.informe, ORIGEN)))
    # ...y pasado el rato vuelve sola a la web.
    esperar_carga(e.informe, ORIGEN, cuantas=5, plazo=90)
    comprobar(e.registro().count("terminó de forma inesperada: se recarga la ventana") == 3,
              "registro: %s" % e.registro())
    comprobar("no se recarga más" not in e.registro(), "registro: %s" % e.registro())


PRUEBAS = {
    "arranque": prueba_arranque,
    "globales": prueba_globales,
    "enlaces": prueba_enlaces,
    "ventana_nueva": prueba_ventana_nueva,
    "barra": prueba_barra,
    "alto_contraste": prueba_alto_contraste,
    "accesible": prueba_accesible,
    "segunda_instancia": prueba_segunda_instancia,
    "error_500": prueba_error_500,
    "marcos": prueba_marcos,
    "marco_arriba": prueba_marco_arriba,
    "senales": prueba_senales,
    "estado_danado": prueba_estado_danado,
    "proceso_web": prueba_proceso_web,
}


if __name__ == "__main__":
    arnes.principal(PRUEBAS)
