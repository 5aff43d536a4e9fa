#!/usr/bin/env python3
"""Pruebas de extremo a extremo de la ventana: el programa `tinda` de verdad bajo Xvfb, con
openbox, contra la web de demostración en http://localhost:5173/ (el origen compilado por
defecto). Cada página de la demo informa a su servidor de lo que ve; los clics van con
xdotool a coordenadas de pantalla. Solo biblioteca estándar.

Se corre dentro de un servidor X (ctest lo hace con ../aislar.py, que además le da su propia
red). Cada prueba tiene su escritorio: HOME y carpetas XDG temporales sin los programas ni los
servicios de la máquina (aislar.entorno_hermetico), su propio bus de sesión en el que solo se
activan los servicios que pide, y un "navegador" falso que anota lo que se abre fuera. Los
informes de los sanitizadores van a la carpeta de la prueba, y uno solo la hace fallar.

Uso: e2e_ventana.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import aislar  # noqa: E402

PUERTO = 5173
ORIGEN = "http://localhost:%d/" % PUERTO
AQUI = os.path.dirname(os.path.abspath(__file__))


class Fallo(AssertionError):
    pass


def comprobar(condicion, mensaje):
    if not condicion:
        raise Fallo(mensaje)


# Los plazos son techos para un programa colgado. Con sanitizadores todo va varias veces más
# lento: el techo se multiplica (TINDA_E2E_HOLGURA, lo pone pruebas/sanitizadores/entorno.sh).
HOLGURA = float(os.environ.get("TINDA_E2E_HOLGURA") or 1)


def esperar(condicion, plazo, que):
    """Repite condicion() hasta que devuelva algo verdadero; plazos holgados, nunca medidos."""
    plazo *= HOLGURA
    fin = time.monotonic() + plazo
    while True:
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() > fin:
            raise Fallo("no pasó en %d s: %s" % (plazo, que))
        time.sleep(0.1)


def puerto_libre(puerto):
    for familia, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        s = socket.socket(familia, socket.SOCK_STREAM)
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((host, puerto))
        except OSError as e:
            if familia == socket.AF_INET6 and e.errno in (99, 97):  # sin IPv6
                continue
            raise Fallo("el puerto %d está ocupado en %s (%s): las pruebas lo necesitan libre"
                        % (puerto, host, e))
        finally:
            s.close()


def leer_lineas_json(ruta):
    if not os.path.exists(ruta):
        return []
    salida = []
    with open(ruta, encoding="utf-8") as f:
        for linea in f:
            linea = linea.strip()
            if linea:
                salida.append(json.loads(linea))
    return salida


class Entorno:
    """Una prueba: carpetas, bus, servidores, el programa y lo que abrió fuera."""

    def __init__(self, nombre, opciones):
        self.nombre = nombre
        self.opciones = opciones
        self.dir = tempfile.mkdtemp(prefix="tinda-e2e-%s-" % nombre)
        self.procesos = []
        self.tinda = None
        self.registro_tinda = os.path.join(self.dir, "tinda.log")
        self.informes_sanitizador = os.path.join(self.dir, "sanitizador")
        self.env = aislar.con_informes_en(aislar.entorno_hermetico(self.dir),
                                          self.informes_sanitizador)
        self.carpeta_config = self.env["XDG_CONFIG_HOME"]
        self.abiertos_ruta = os.path.join(self.dir, "abiertos.txt")
        self._instalar_grabador(self.env["XDG_DATA_HOME"], self.carpeta_config)
        self._arrancar_bus()

    def _instalar_grabador(self, datos, config):
        # El "navegador" y el cliente de correo de la prueba: anota su argumento y termina.
        grabador = os.path.join(self.dir, "grabador.sh")
        with open(grabador, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % self.abiertos_ruta)
        os.chmod(grabador, 0o755)
        apps = os.path.join(datos, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "grabador-e2e.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Grabador\nNoDisplay=true\n"
                    "Exec=%s %%u\n"
                    "MimeType=x-scheme-handler/https;x-scheme-handler/http;"
                    "x-scheme-handler/mailto;\n" % grabador)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for tipo in ("https", "http", "mailto"):
                f.write("x-scheme-handler/%s=grabador-e2e.desktop\n" % tipo)

    def servicios_bus(self):
        """Los servicios de la máquina que el bus de la prueba puede activar: {nombre del bus:
        texto que debe estar en su Exec, o None si vale cualquiera}. Los demás (gestores de
        archivos, servidores de avisos, gvfs, portales...) no existen para la prueba."""
        return {"ca.desrt.dconf": None, "org.a11y.Bus": None}

    def _arrancar_bus(self):
        servicios = os.path.join(self.dir, "servicios")
        os.makedirs(servicios)
        pedidos = self.servicios_bus()
        for nombre, archivos in aislar.servicios_dbus(os.environ).items():
            if nombre not in pedidos:
                continue
            for ruta, orden in archivos:
                if pedidos[nombre] is None or pedidos[nombre] in orden:
                    os.symlink(ruta, os.path.join(servicios, nombre + ".service"))
                    break
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration '
                    '1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><keep_umask/>"
                    "<listen>unix:tmpdir=%s</listen><servicedir>%s</servicedir>"
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n'
                    % (self.dir, servicios))
        p = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                              "--print-address=1"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procesos.append(p)
        direccion = p.stdout.readline().strip()
        comprobar(direccion, "dbus-daemon no dio dirección")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = direccion

    def servidor_demo(self, raiz=None, puerto=PUERTO, extra=()):
        """Arranca demo/servidor.py; devuelve (puerto, archivo de informes)."""
        if puerto == PUERTO:
            puerto_libre(PUERTO)
        informe = os.path.join(self.dir, "informe-%d.txt" % len(self.procesos))
        orden = [sys.executable, os.path.join(self.opciones.demo, "servidor.py"),
                 "--puerto", str(puerto), "--informe", informe, "--silencioso"]
        if raiz:
            orden += ["--raiz", raiz]
        orden += list(extra)
        p = subprocess.Popen(orden, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=self.env)
        self.procesos.append(p)
        linea = p.stdout.readline()
        if not linea.startswith("escuchando en http://localhost:"):
            raise Fallo("el servidor de la demo no arrancó: %r %s" % (linea, p.stderr.read()))
        return int(linea.rsplit(":", 1)[1].strip().rstrip("/")), informe

    def arrancar_tinda(self):
        registro = open(self.registro_tinda, "w")
        self.tinda = subprocess.Popen([self.opciones.tinda], stdout=registro,
                                      stderr=subprocess.STDOUT, env=self.env,
                                      cwd=self.env["HOME"])
        registro.close()
        return self.tinda

    def terminar_tinda(self, senal=signal.SIGTERM, plazo=15):
        """Salida ordenada con una señal; devuelve el estado de salida."""
        if self.tinda is None or self.tinda.poll() is not None:
            return self.tinda.returncode if self.tinda else None
        self.tinda.send_signal(senal)
        try:
            return self.tinda.wait(plazo * HOLGURA)
        except subprocess.TimeoutExpired:
            self.tinda.kill()
            self.tinda.wait()
            raise Fallo("tinda no terminó %d s después de %s" % (plazo, senal.name))

    def abiertos(self):
        if not os.path.exists(self.abiertos_ruta):
            return []
        with open(self.abiertos_ruta) as f:
            return [l.rstrip("\n") for l in f if l.strip()]

    def ventanas(self):
        """Ventanas visibles de tinda: [(id, título, x, y, ancho, alto)]."""
        if self.tinda is None:
            return []
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.tinda.pid)],
                           capture_output=True, text=True)
        salida = []
        for wid in r.stdout.split():
            nombre = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                                    text=True).stdout.rstrip("\n")
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                               capture_output=True, text=True).stdout
            valores = dict(l.split("=", 1) for l in g.split() if "=" in l)
            try:
                salida.append((wid, nombre, int(valores["X"]), int(valores["Y"]),
                               int(valores["WIDTH"]), int(valores["HEIGHT"])))
            except (KeyError, ValueError):
                continue  # la ventana desapareció entre las dos llamadas
        return salida

    def ventana_principal(self):
        def buscar():
            v = [w for w in self.ventanas() if w[1] == "Tinda" and w[4] > 100]
            return v[0] if v else None
        return esperar(buscar, 30, "la ventana principal visible")

    def cerrar(self):
        if self.tinda is not None and self.tinda.poll() is None:
            self.tinda.kill()
            self.tinda.wait()
        for p in reversed(self.procesos):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            for flujo in (p.stdout, p.stderr):
                if flujo:
                    flujo.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def informes_de_sanitizador(self):
        """Lo que escribieron ASan, UBSan, LSan o TSan en cualquier proceso de la prueba."""
        carpeta, prefijo = os.path.split(self.informes_sanitizador)
        salida = []
        for nombre in sorted(os.listdir(carpeta)):
            if nombre.startswith(prefijo + "."):
                with open(os.path.join(carpeta, nombre), errors="replace") as f:
                    texto = f.read()
                if texto.strip():
                    salida.append("--- %s ---\n%s" % (nombre, texto))
        return salida


def cargas(informe, pagina=None):
    return [i for i in leer_lineas_json(informe)
            if i.get("evento") == "carga" and (pagina is None or i.get("pagina") == pagina)]


def esperar_carga(informe, pagina, cuantas=1, plazo=30):
    return esperar(lambda: cargas(informe, pagina)[cuantas - 1:], plazo,
                   "informe de carga de %s (%d)" % (pagina, cuantas))[0]


def clic(ventana, ancho_documento, rect, dpr=1.0):
    """Clic en el centro de un rectángulo de la página (px CSS) de la ventana principal.

    La decoración del lado del cliente deja un borde igual a cada lado: sale de comparar el
    ancho de la ventana X con el del documento."""
    _, _, x, y, ancho, _ = ventana
    borde = (ancho - ancho_documento * dpr) / 2
    px = int(round(x + borde + (rect["x"] + rect["ancho"] / 2) * dpr))
    py = int(round(y + borde + (rect["y"] + rect["alto"] / 2) * dpr))
    subprocess.run(["xdotool", "mousemove", "--sync", str(px), str(py)], check=True)
    time.sleep(0.2)
    subprocess.run(["xdotool", "click", "1"], check=True)


def desviacion_de_region(png, x, y, ancho, alto):
    r = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (ancho, alto, x, y),
                        "+repage", "-colorspace", "Gray", "-format", "%[fx:standard_deviation]",
                        "info:"], capture_output=True, text=True, check=True)
    return float(r.stdout.strip())


# Cada prueba recibe su Entorno; al acabar, correr() termina el programa con SIGTERM y exige
# estado 0.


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

    _, informe = e.servidor_demo()
    carga = esperar_carga(informe, ORIGEN, plazo=20)
    comprobar(carga["titulo"] == "Tinda (demo)", "título inesperado: %r" % carga["titulo"])


def prueba_globales(e):
    """Los cuatro globales y la API, como los ve la página de la web."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    carga = esperar_carga(informe, ORIGEN)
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
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    carga = esperar_carga(informe, ORIGEN)
    ventana = e.ventana_principal()
    ancho_doc = carga["rects"]["barra-titulo"]["ancho"]
    dpr = carga.get("dpr", 1)

    casos = [("enlace-otro-origen", "https://ejemplo.invalid/ruta?x=1"),
             ("enlace-correo", "mailto:ana@ejemplo.invalid")]
    for n, (id_, direccion) in enumerate(casos, 1):
        clic(ventana, ancho_doc, carga["rects"][id_], dpr)
        esperar(lambda: len(e.abiertos()) >= n, 15, "el navegador falso recibe %s" % direccion)
        comprobar(e.abiertos()[n - 1] == direccion,
                  "se abrió fuera %r, se esperaba %r" % (e.abiertos()[n - 1], direccion))
    # Una página de error no informaría; que el enlace siguiente siga donde estaba prueba que
    # la vista no se movió. Las navegaciones del marco principal van en orden: si los enlaces
    # de fuera hubieran cargado algo, estaría antes que otra.html.
    clic(ventana, ancho_doc, carga["rects"]["enlace-mismo-origen"], dpr)
    esperar_carga(informe, ORIGEN + "otra.html")
    comprobar([c["pagina"] for c in cargas(informe)] == [ORIGEN, ORIGEN + "otra.html"],
              "la página cambió: %r" % cargas(informe)[1:])
    comprobar(len(e.abiertos()) == len(casos), "se abrió fuera de más: %r" % e.abiertos())


def prueba_ventana_nueva(e):
    """Dos window.open: una sola ventana secundaria, que acaba mostrando la segunda página."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    carga = esperar_carga(informe, ORIGEN)
    ventana = e.ventana_principal()
    ancho_doc = carga["rects"]["barra-titulo"]["ancho"]
    dpr = carga.get("dpr", 1)
    emergente = ORIGEN + "emergente.html?n=%d"

    for n in (1, 2):
        # La secundaria puede tapar el botón: la principal se trae delante antes del clic.
        subprocess.run(["xdotool", "windowactivate", "--sync", ventana[0]], check=False)
        time.sleep(0.3)
        clic(ventana, ancho_doc, carga["rects"]["abrir-ventana-%d" % n], dpr)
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
    subprocess.run(["xdotool", "windowactivate", "--sync", ventana[0]], check=False)
    clic(ventana, ancho_doc, carga["rects"]["abrir-ventana-1"], dpr)
    esperar_carga(informe, emergente % 1, cuantas=2)
    nueva = esperar(lambda: [w for w in e.ventanas() if w[1] == "Emergente 1"], 15,
                    "una secundaria nueva titulada \"Emergente 1\"")
    comprobar(nueva[0][0] != secundarias[0][0], "se reutilizó la ventana cerrada")
    comprobar(nueva[0][4:] == (1040, 760), "tamaño de la secundaria nueva: %r" % (nueva[0],))
    comprobar(e.abiertos() == [], "se abrió fuera: %r" % e.abiertos())


# Centro de los botones propios respecto al contenido (margen 16/14, botones de 16 px, 7 px
# entre ellos).
BOTONES = {"cerrar": (24, 22), "minimizar": (47, 22), "maximizar": (70, 22)}


def geometria(e, wid):
    return next((w for w in e.ventanas() if w[0] == wid), None)


def pulsar_boton(ventana, borde, nombre):
    bx, by = BOTONES[nombre]
    subprocess.run(["xdotool", "mousemove", "--sync", str(ventana[2] + borde + bx),
                    str(ventana[3] + borde + by)], check=True)
    time.sleep(0.3)  # el botón se entera de que el puntero entró
    subprocess.run(["xdotool", "click", "1"], check=True)


def prueba_barra(e):
    """La barra propia: botones de cerrar, minimizar y maximizar sobre la página, y la zona de
    arrastre de la página (doble clic alterna el maximizado y arrastrar mueve la ventana, los
    dos por el puente de órdenes)."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    carga = esperar_carga(informe, ORIGEN)
    ventana = e.ventana_principal()
    wid, ancho_normal = ventana[0], ventana[4]
    borde = (ancho_normal - carga["rects"]["barra-titulo"]["ancho"]) / 2
    pantalla = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                              check=True).stdout.split()
    ancho_pantalla = int(pantalla[0])

    pulsar_boton(ventana, borde, "maximizar")
    esperar(lambda: (geometria(e, wid) or ventana)[4] >= ancho_pantalla - 10, 15,
            "el botón de maximizar maximiza")
    # Doble clic en una parte vacía de la barra de la página: vuelve al tamaño de antes.
    g = geometria(e, wid)
    subprocess.run(["xdotool", "mousemove", "--sync", str(g[2] + g[4] * 3 // 4), str(g[3] + 20)],
                   check=True)
    time.sleep(0.2)
    subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], check=True)
    ventana = esperar(lambda: (geometria(e, wid) or ventana)[4] == ancho_normal
                      and geometria(e, wid), 15, "el doble clic en la barra restaura")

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
        g = geometria(e, wid)
        return g if g and abs(g[2] - antes[2]) >= 50 else None
    try:
        ventana = esperar(arrastrar, 30, "arrastrar la barra mueve la ventana (estaba en %d,%d)"
                          % antes[2:4])
    finally:
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
    ventana = geometria(e, wid) or ventana

    pulsar_boton(ventana, borde, "minimizar")
    esperar(lambda: geometria(e, wid) is None, 15, "el botón de minimizar la quita de la vista")
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=False)
    ventana = esperar(lambda: geometria(e, wid), 15, "vuelve al activarla")

    # Cerrar pasa por el mismo camino que el cierre del gestor: la ventana deja de verse
    # (oculta o destruida, según lo que decida el núcleo); si el proceso sale, sale bien.
    pulsar_boton(ventana, borde, "cerrar")
    esperar(lambda: geometria(e, wid) is None, 15, "el botón de cerrar cierra")
    if e.tinda.poll() is not None:
        comprobar(e.tinda.returncode == 0, "estado de salida al cerrar: %r" % e.tinda.returncode)
    comprobar(e.abiertos() == [], "se abrió fuera: %r" % e.abiertos())


def prueba_alto_contraste(e):
    """El alto contraste del escritorio (GSettings, vía dconf en el bus de la prueba) llega a
    la página como "tinda:transparencia" cuando la ventana vuelve a tener el foco."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    esperar_carga(informe, ORIGEN)
    ventana = e.ventana_principal()
    subprocess.run(["gsettings", "set", "org.gnome.desktop.a11y.interface", "high-contrast",
                    "true"], check=True, env=e.env)
    eventos = lambda: [i["carga"] for i in leer_lineas_json(informe)
                       if i.get("evento") == "tinda" and i.get("nombre") == "tinda:transparencia"]
    # Se le quita y se le devuelve el foco hasta que la página se entera.
    def alternar_foco():
        subprocess.run(["xdotool", "windowminimize", "--sync", ventana[0]], check=False)
        subprocess.run(["xdotool", "windowactivate", "--sync", ventana[0]], check=False)
        return eventos()
    recibidos = esperar(alternar_foco, 20, "el evento tinda:transparencia")
    comprobar(recibidos[-1] == {"reducida": True}, "carga del evento: %r" % recibidos)


def prueba_segunda_instancia(e):
    """Un segundo arranque (con argumentos que GLib tomaría por opciones) entrega su línea a la
    instancia que corre y termina con 0; la ventana principal, oculta, vuelve a verse."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    carga = esperar_carga(informe, ORIGEN)
    ventana = e.ventana_principal()
    borde = (ventana[4] - carga["rects"]["barra-titulo"]["ancho"]) / 2
    pulsar_boton(ventana, borde, "cerrar")
    esperar(lambda: geometria(e, ventana[0]) is None, 15, "la ventana se oculta al cerrarla")
    comprobar(e.tinda.poll() is None, "cerrar la ventana principal terminó el programa")

    segunda = subprocess.run([e.opciones.tinda, "--gapplication-service", "--", "-x",
                              "tinda://abrir?a=1"], env=e.env, cwd=e.dir, timeout=30,
                             capture_output=True, text=True)
    comprobar(segunda.returncode == 0, "el segundo arranque salió con %r: %s"
              % (segunda.returncode, segunda.stdout + segunda.stderr))
    esperar(lambda: geometria(e, ventana[0]), 15, "la ventana principal vuelve a verse")
    comprobar(len(cargas(informe)) == 1, "la página se recargó: %r" % cargas(informe)[1:])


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
        esperar(lambda: len(e.abiertos()) >= n, 15, "el navegador falso recibe %s" % direccion)
        comprobar(e.abiertos()[n - 1] == direccion,
                  "se abrió fuera %r, se esperaba %r" % (e.abiertos()[n - 1], direccion))
    comprobar(len(e.ventanas()) == 1, "target=_blank abrió una ventana: %r" % e.ventanas())
    comprobar(cargas(informe, ORIGEN + "emergente.html?n=9") == [], "target=_blank cargó la página")
    comprobar(e.abiertos() == [d for _, d in casos], "se abrió fuera: %r" % e.abiertos())
    comprobar(len(cargas(informe)) == 1, "el marco principal cambió: %r" % cargas(informe)[1:])
    comprobar(cargas(informe_ajeno, casos[0][1]) == [],
              "el marco principal mostró %s" % casos[0][1])


def prueba_senales(e):
    """SIGTERM y SIGINT son una salida ordenada: estado 0 y el tamaño guardado al salir."""
    _, informe = e.servidor_demo()
    ajustes = os.path.join(e.carpeta_config, "app.tinda.escritorio", "ajustes.json")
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
    carpeta = os.path.join(e.carpeta_config, "app.tinda.escritorio")
    os.makedirs(carpeta, exist_ok=True)
    ventanas = os.path.join(carpeta, "ventanas.json")
    # El primero paraba cada arranque (le faltan claves); el segundo está dañado de verdad.
    for n, texto in enumerate(('{"principal":{"x":10,"y":20}}',
                               '{"principal":{"x":"diez","y":' + "[" * 200000 + "}"), 1):
        with open(ventanas, "w") as f:
            f.write(texto)
        e.arrancar_tinda()
        esperar_carga(informe, ORIGEN, cuantas=n)
        e.ventana_principal()
        with open(e.registro_tinda, errors="replace") as f:
            registro = f.read()
        danado = "estado de las ventanas dañado, se usa el de por defecto" in registro
        comprobar(danado == (n == 2), "arranque %d: aviso de estado dañado %r" % (n, danado))
        comprobar("excepción" not in registro, "arranque %d: %s" % (n, registro[-500:]))
        if n == 1:
            estado = e.terminar_tinda()
            comprobar(estado == 0, "estado de salida %r" % estado)
    # El registro, con direcciones y rutas del usuario, solo lo lee el usuario.
    logs = os.path.join(e.env["XDG_STATE_HOME"], "app.tinda.escritorio")
    for ruta, modo in ((logs, 0o700), (os.path.join(logs, "tinda.log"), 0o600)):
        actual = os.stat(ruta).st_mode & 0o777
        comprobar(actual == modo, "%s: modo %o, se esperaba %o" % (ruta, actual, modo))


PRUEBAS = {
    "arranque": prueba_arranque,
    "globales": prueba_globales,
    "enlaces": prueba_enlaces,
    "ventana_nueva": prueba_ventana_nueva,
    "barra": prueba_barra,
    "alto_contraste": prueba_alto_contraste,
    "segunda_instancia": prueba_segunda_instancia,
    "error_500": prueba_error_500,
    "marcos": prueba_marcos,
    "senales": prueba_senales,
    "estado_danado": prueba_estado_danado,
}


def arrancar_openbox():
    p = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    esperar(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0, 20,
            "openbox en marcha")
    return p


def correr(nombre, opciones, pruebas, crear, prefijo):
    """Una prueba: su cuerpo, luego SIGTERM y estado 0. Si falla, captura y registros."""
    e = crear(nombre, opciones)
    try:
        pruebas[nombre](e)
        estado = e.terminar_tinda()
        comprobar(estado == 0, "estado de salida tras SIGTERM: %r" % estado)
        informes = e.informes_de_sanitizador()
        comprobar(not informes, "informes del sanitizador:\n" + "\n".join(informes))
        print("ok   %s" % nombre, flush=True)
        return True
    except Exception:
        captura = os.path.join(opciones.salida, "%s_%s.png" % (prefijo, nombre))
        subprocess.run(["import", "-window", "root", captura], check=False)
        print("FALLO %s" % nombre, flush=True)
        traceback.print_exc()
        print("captura de pantalla: %s" % captura)
        for titulo, ruta, lineas in (("registro de tinda", e.registro_tinda, 40),
                                     ("informes de la demo", getattr(e, "informe", ""), 30)):
            if ruta and os.path.exists(ruta):
                with open(ruta, errors="replace") as f:
                    print("--- %s (final) ---\n%s" % (titulo, "".join(f.readlines()[-lineas:])))
        for informe in e.informes_de_sanitizador():
            print(informe)
        return False
    finally:
        e.cerrar()


def main(pruebas=None, crear=None, prefijo="e2e", doc=None):
    """El programa de pruebas; los otros archivos e2e lo usan con sus pruebas y su entorno."""
    pruebas = pruebas or PRUEBAS
    crear = crear or Entorno
    p = argparse.ArgumentParser(description=(doc or __doc__).splitlines()[0])
    p.add_argument("--tinda", required=True)
    p.add_argument("--demo", required=True)
    p.add_argument("--salida", default=".")
    p.add_argument("--prueba", action="append", choices=sorted(pruebas))
    opciones = p.parse_args()
    opciones.tinda = os.path.abspath(opciones.tinda)
    opciones.demo = os.path.abspath(opciones.demo)
    os.makedirs(opciones.salida, exist_ok=True)
    if not os.environ.get("DISPLAY"):
        print("sin DISPLAY: corre esto dentro de xvfb-run", file=sys.stderr)
        return 2
    openbox = arrancar_openbox()
    try:
        resultados = [correr(n, opciones, pruebas, crear, prefijo)
                      for n in (opciones.prueba or list(pruebas))]
    finally:
        openbox.terminate()
        openbox.wait()
    return 0 if all(resultados) else 1


if __name__ == "__main__":
    sys.exit(main())
