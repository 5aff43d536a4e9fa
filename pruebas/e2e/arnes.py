"""El arnés de las pruebas de extremo a extremo: el programa `tinda` de verdad bajo Xvfb, con
openbox, contra la web de demostración en http://localhost:5173/ (el origen compilado por
defecto). Cada página de la demo informa a su servidor de lo que ve; los clics van con xdotool
a coordenadas de pantalla. Solo biblioteca estándar.

Se corre dentro de un servidor X (ctest lo hace con ../aislar.py, que además le da su propia
red), o bajo sway sin pantalla (aislar.py --wayland): entonces las ventanas salen del árbol de
sway (swaymsg) y las capturas de grim, y no hay ratón ni teclado falsos. Cada prueba tiene su escritorio: HOME y carpetas XDG temporales sin los programas ni los
servicios de la máquina (aislar.entorno_hermetico), su propio bus de sesión en el que solo se
activan los servicios que pide, y un "navegador" falso que anota lo que se abre fuera. Los
informes de los sanitizadores van a la carpeta de la prueba, y uno solo la hace fallar.

Cada archivo e2e_*.py define sus pruebas en un diccionario {grupo: función} y termina con
arnes.principal(PRUEBAS, SuEntorno):

  e2e_X.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import argparse
import ctypes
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
import urllib.request

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import aislar  # noqa: E402

PUERTO = 5173
ORIGEN = "http://localhost:%d/" % PUERTO
AQUI = os.path.dirname(os.path.abspath(__file__))
CARPETA_APP = "app.tinda.escritorio"
# Bajo Wayland lo dice aislar.py --wayland; las pruebas X no lo ven nunca.
WAYLAND = bool(os.environ.get("WAYLAND_DISPLAY")) and not os.environ.get("DISPLAY")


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
    if not ruta or not os.path.exists(ruta):
        return []
    salida = []
    with open(ruta, encoding="utf-8") as f:
        for linea in f:
            linea = linea.strip()
            if linea:
                salida.append(json.loads(linea))
    return salida


# --- Lo que cuentan las páginas de la demo ---

def cargas(informe, pagina=None):
    return [i for i in leer_lineas_json(informe)
            if i.get("evento") == "carga" and (pagina is None or i.get("pagina") == pagina)]


def esperar_carga(informe, pagina, cuantas=1, plazo=30):
    return esperar(lambda: cargas(informe, pagina)[cuantas - 1:], plazo,
                   "informe de carga de %s (%d)" % (pagina, cuantas))[0]


def eventos(informes, nombre, pagina=None):
    """Lo que trae cada evento `nombre` del programa que oyó `pagina` (None: cualquiera)."""
    return [i["carga"] for i in informes if i.get("evento") == "tinda"
            and i.get("nombre") == nombre and (pagina is None or i.get("pagina") == pagina)]


def resultados(informes):
    return [i for i in informes if i.get("evento") == "resultado"]


def clave(nombre, args):
    return (nombre, json.dumps(args, sort_keys=True))


def comprobar_tabla(informes, tabla):
    """Cada llamada de un guion contra su fila (comando, argumentos, ok o None si da igual,
    valor o comprobador), en el orden de la tabla; una llamada sin fila o una fila sin llamada
    es un fallo."""
    recibidos = [(clave(r["nombre"], r["args"]), r) for r in resultados(informes)]
    esperados = [(clave(n, a), ok, v) for n, a, ok, v in tabla]
    comprobar([k for k, _ in recibidos] == [k for k, _, _ in esperados],
              "llamadas del guion distintas de la tabla:\n  %r\n  %r"
              % ([k for k, _ in recibidos], [k for k, _, _ in esperados]))
    malos = []
    for (k, r), (_, ok, valor) in zip(recibidos, esperados):
        bien = ok in (None, r["ok"]) and (valor(r["valor"]) if callable(valor)
                                          else r["valor"] == valor)
        if not bien:
            malos.append("%s %s -> ok=%r %r" % (k[0], k[1][:80], r["ok"], r["valor"]))
    comprobar(not malos, "resultados inesperados:\n  " + "\n  ".join(malos))


# --- El escritorio: ventanas X, ratón y teclado ---

def buscar_ventanas(*criterio):
    """Ids de las ventanas visibles que xdotool encuentra con ese criterio."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", *criterio], capture_output=True,
                       text=True)
    return r.stdout.split()


def propiedad_x(wid, nombre):
    """La línea de xprop con la propiedad `nombre` de la ventana X `wid`."""
    r = subprocess.run(["xprop", "-id", str(wid), nombre], capture_output=True, text=True)
    return r.stdout.strip()


def activar(wid):
    if WAYLAND:
        subprocess.run(["swaymsg", "[con_id=%s]" % wid, "focus"], capture_output=True,
                       check=False)
    else:
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=False)


def ventanas_sway():
    """Las ventanas del árbol de sway (en mosaico y flotantes) con lo que dice de cada una:
    id, pid, app_id, name, rect, focused, urgent, visible."""
    r = subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True, text=True)
    if r.returncode != 0:
        return []
    salida, pendientes = [], [json.loads(r.stdout)]
    while pendientes:
        nodo = pendientes.pop()
        if nodo.get("pid") and nodo.get("type") in ("con", "floating_con"):
            salida.append(nodo)
        pendientes += nodo.get("nodes", []) + nodo.get("floating_nodes", [])
    return salida


def desviacion_de_region(png, x, y, ancho, alto):
    """Desviación típica del gris en un rectángulo de una captura: 0 si es de un solo color."""
    r = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (ancho, alto, x, y),
                        "+repage", "-colorspace", "Gray", "-format", "%[fx:standard_deviation]",
                        "info:"], capture_output=True, text=True, check=True)
    return float(r.stdout.strip())


def captura_pantalla(ruta):
    """La pantalla entera en un PNG; devuelve si se pudo."""
    orden = ["grim", ruta] if WAYLAND else ["import", "-window", "root", ruta]
    return subprocess.run(orden, capture_output=True).returncode == 0


def marco_de(wid):
    """La ventana hija de la raíz que contiene a `wid`: el marco que le pone el gestor."""
    while True:
        r = subprocess.run(["xwininfo", "-children", "-id", str(wid)], capture_output=True,
                           text=True)
        ids = {c.strip(): v.split()[0] for c, _, v in (l.partition(" window id: ")
                                                       for l in r.stdout.splitlines()) if v}
        if ids.get("Parent", ids.get("Root")) == ids.get("Root"):
            return int(str(wid), 0)
        wid = ids["Parent"]


def puntero_en(wid, x, y):
    """Si el puntero está en (x, y) y la ventana de arriba en ese punto es `wid`: lo que se
    pulse ahí le llega a ella (y no a otra que la tape)."""
    r = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                       text=True)
    v = dict(l.split("=", 1) for l in r.stdout.split() if "=" in l)
    return ((v.get("X"), v.get("Y")) == (str(x), str(y))
            and v.get("WINDOW") == str(marco_de(wid)))


def clic(ventana, ancho_documento, rect, dpr=1.0):
    """Clic en el centro de un rectángulo de la página (px CSS) de la ventana principal.

    La decoración del lado del cliente deja un borde igual a cada lado: sale de comparar el
    ancho de la ventana X con el del documento."""
    _, _, x, y, ancho, _ = ventana
    borde = (ancho - ancho_documento * dpr) / 2
    px = int(round(x + borde + (rect["x"] + rect["ancho"] / 2) * dpr))
    py = int(round(y + borde + (rect["y"] + rect["alto"] / 2) * dpr))
    subprocess.run(["xdotool", "mousemove", "--sync", str(px), str(py)], check=True)
    esperar(lambda: puntero_en(ventana[0], px, py), 15,
            "el puntero en %d,%d sobre la ventana %s" % (px, py, ventana[0]))
    subprocess.run(["xdotool", "click", "1"], check=True)


def clic_en(ventana, carga, id_):
    """Clic en el elemento `id_` de la página, según su informe de carga."""
    clic(ventana, carga["rects"]["barra-titulo"]["ancho"], carga["rects"][id_],
         carga.get("dpr", 1))


def compositor_activo():
    """Si alguien tiene la selección _NET_WM_CM_S0 de la pantalla 0 (lo que mira GTK)."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    comprobar(d, "no se pudo abrir la pantalla X")
    try:
        return x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x.XCloseDisplay(d)


def arrancar_xcompmgr(e):
    """Un compositor en la pantalla X de la prueba; se para con ella. Pinta el escritorio de
    gris 0x80 (no hay fondo puesto en la raíz)."""
    comprobar(not compositor_activo(), "ya hay un compositor en la pantalla")
    compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    e.procesos.append(compositor)
    esperar(compositor_activo, 15, "xcompmgr en marcha")
    return compositor


def arbol_de_procesos(raiz):
    """{pid: nombre corto (comm)} de los procesos vivos (no zombis) del árbol de `raiz`, ella
    incluida."""
    procesos = {}
    for nombre in os.listdir("/proc"):
        if nombre.isdigit():
            try:
                with open("/proc/%s/stat" % nombre) as f:
                    comm, _, resto = f.read().partition(" (")[2].rpartition(")")
            except OSError:
                continue
            estado, padre = resto.split()[:2]
            procesos[int(nombre)] = (int(padre), estado, comm)
    salida, pendientes = {}, [raiz]
    while pendientes:
        actual = pendientes.pop()
        if actual in procesos and procesos[actual][1] != "Z":
            salida[actual] = procesos[actual][2]
        pendientes += [p for p, (padre, _, _) in procesos.items() if padre == actual]
    return salida


def arrancar_openbox():
    p = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    esperar(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0, 20,
            "openbox en marcha")
    return p


class Entorno:
    """Una prueba: carpetas, bus, servidores, el programa y lo que abrió fuera."""

    def __init__(self, nombre, opciones):
        self.nombre = nombre
        self.opciones = opciones
        self.dir = tempfile.mkdtemp(prefix="tinda-e2e-%s-" % nombre)
        self.procesos = []
        self.tinda = None
        self.informe = None  # el del servidor de la demo en el origen
        self.registro_tinda = os.path.join(self.dir, "tinda.log")
        self.informes_sanitizador = os.path.join(self.dir, "sanitizador")
        self.env = aislar.con_informes_en(aislar.entorno_hermetico(self.dir),
                                          self.informes_sanitizador)
        if WAYLAND:
            # El escritorio hermético quita la pantalla Wayland de quien corre las pruebas; la
            # de la prueba (ruta absoluta al socket) vuelve. El bus, que arranca con este
            # entorno, se la da a los servicios que active.
            self.env.update({v: os.environ[v] for v in ("WAYLAND_DISPLAY", "SWAYSOCK")},
                            GDK_BACKEND="wayland")
            self.env.pop("DISPLAY", None)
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

    def opciones_demo(self):
        """Lo que se añade a la orden de cada servidor de la demo."""
        return ()

    def servidor_demo(self, raiz=None, puerto=PUERTO, extra=()):
        """Arranca demo/servidor.py; devuelve (puerto, archivo de informes). El del origen
        queda además en self.informe."""
        en_origen = puerto == PUERTO
        if en_origen:
            puerto_libre(PUERTO)
        informe = os.path.join(self.dir, "informe-%d.txt" % len(self.procesos))
        orden = [sys.executable, os.path.join(self.opciones.demo, "servidor.py"),
                 "--puerto", str(puerto), "--informe", informe, "--silencioso"]
        if raiz:
            orden += ["--raiz", raiz]
        orden += list(self.opciones_demo()) + list(extra)
        p = subprocess.Popen(orden, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=self.env)
        self.procesos.append(p)
        linea = p.stdout.readline()
        if not linea.startswith("escuchando en http://localhost:"):
            raise Fallo("el servidor de la demo no arrancó: %r %s" % (linea, p.stderr.read()))
        if en_origen:
            self.informe = informe
        return int(linea.rsplit(":", 1)[1].strip().rstrip("/")), informe

    def arrancar_tinda(self, *argumentos):
        registro = open(self.registro_tinda, "w")
        self.tinda = subprocess.Popen([self.opciones.tinda, *argumentos], stdout=registro,
                                      stderr=subprocess.STDOUT, env=self.env,
                                      cwd=self.env["HOME"])
        registro.close()
        return self.tinda

    def arrancar_con_web(self):
        """La demo en el origen y el programa; devuelve el informe de la primera carga."""
        self.servidor_demo()
        self.arrancar_tinda()
        return esperar_carga(self.informe, ORIGEN)

    def lanzar_otra_vez(self, *argumentos):
        """Otro lanzamiento con el programa en marcha: entrega su línea y sale con 0."""
        r = subprocess.run([self.opciones.tinda, *argumentos], env=self.env, cwd=self.dir,
                           timeout=30, capture_output=True, text=True)
        comprobar(r.returncode == 0, "el segundo lanzamiento salió con %r: %s"
                  % (r.returncode, r.stdout + r.stderr))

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

    def registro(self):
        with open(self.registro_tinda, errors="replace") as f:
            return f.read()

    def informes(self):
        """Lo que contó la web del origen, en orden de llegada."""
        return leer_lineas_json(self.informe)

    def eventos(self, nombre, pagina=ORIGEN):
        return eventos(self.informes(), nombre, pagina)

    def ruta_ajustes(self):
        return os.path.join(self.carpeta_config, CARPETA_APP, "ajustes.json")

    def ajustes(self):
        """ajustes.json tal como lo dejó el programa, o None si no existe."""
        if not os.path.isfile(self.ruta_ajustes()):
            return None
        with open(self.ruta_ajustes(), encoding="utf-8") as f:
            return json.load(f)

    def descargas(self):
        ruta = os.path.join(self.env["HOME"], "Downloads")
        os.makedirs(ruta, exist_ok=True)
        return ruta

    def abiertos(self):
        if not os.path.exists(self.abiertos_ruta):
            return []
        with open(self.abiertos_ruta) as f:
            return [l.rstrip("\n") for l in f if l.strip()]

    def ventanas(self):
        """Ventanas visibles de tinda: [(id, título, x, y, ancho, alto)]."""
        if self.tinda is None:
            return []
        if WAYLAND:
            return [(str(n["id"]), n.get("name") or "", n["rect"]["x"], n["rect"]["y"],
                     n["rect"]["width"], n["rect"]["height"]) for n in ventanas_sway()
                    if n["pid"] == self.tinda.pid and n.get("visible")]
        salida = []
        for wid in buscar_ventanas("--pid", str(self.tinda.pid)):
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

    def geometria(self, wid):
        """La ventana `wid` si se ve; None si no."""
        return next((w for w in self.ventanas() if w[0] == wid), None)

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


class EntornoGuiones(Entorno):
    """Con la cola de guiones de la demo: la prueba no ejecuta nada en la página, le pide
    guiones con nombre (secuencias fijas de demo/puente.js) por POST /__guion, que la página
    principal sigue; cada llamada vuelve como un informe {"evento":"resultado",...}."""

    def opciones_demo(self):
        return ("--guiones",)

    def pedir_guion(self, nombre, **datos):
        """Pone un guion en la cola; devuelve cuántos informes había antes."""
        desde = len(self.informes())
        cuerpo = json.dumps({"guion": nombre, "datos": datos}).encode()
        peticion = urllib.request.Request("http://127.0.0.1:%d/__guion" % PUERTO, data=cuerpo,
                                          headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(peticion, timeout=10) as r:
            comprobar(r.status == 204, "la cola de guiones contestó %d" % r.status)
        return desde

    def guion(self, nombre, plazo=60, **datos):
        """Pide un guion a la página principal y espera a que acabe; devuelve los informes que
        llegaron entre medias (de resultados, solo los de este guion)."""
        desde = self.pedir_guion(nombre, **datos)
        fin = esperar(lambda: [i for i in self.informes()[desde:]
                               if i.get("evento") == "guion" and i.get("nombre") == nombre],
                      plazo, "el guion %s termina" % nombre)[0]
        comprobar(fin["estado"] == "hecho", "el guion %s falló: %r" % (nombre, fin))
        return [i for i in self.informes()[desde:]
                if i.get("evento") != "resultado" or i.get("guion") == nombre]


class MonitorBus:
    """dbus-monitor en el bus de la prueba con una regla; un hilo le pasa cada línea a
    leer_linea() y lo que esta anota queda en todas()."""

    def __init__(self, e, regla):
        self._anotados = []
        self._cerrojo = threading.Lock()
        self.p = subprocess.Popen(["dbus-monitor", "--session", regla], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, env=e.env)
        e.procesos.append(self.p)
        threading.Thread(target=self._leer, daemon=True).start()

    def _leer(self):
        for linea in self.p.stdout:
            self.leer_linea(linea)

    def leer_linea(self, linea):
        raise NotImplementedError

    def anotar(self, cosa):
        with self._cerrojo:
            self._anotados.append(cosa)

    def todas(self):
        with self._cerrojo:
            return list(self._anotados)


# --- El programa de pruebas ---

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
        captura_pantalla(captura)
        print("FALLO %s" % nombre, flush=True)
        traceback.print_exc()
        print("captura de pantalla: %s" % captura)
        for titulo, ruta, lineas in (("registro de tinda", e.registro_tinda, 40),
                                     ("informes de la demo", e.informe, 30)):
            if ruta and os.path.exists(ruta):
                with open(ruta, errors="replace") as f:
                    print("--- %s (final) ---\n%s" % (titulo, "".join(f.readlines()[-lineas:])))
        for informe in e.informes_de_sanitizador():
            print(informe)
        return False
    finally:
        e.cerrar()


def principal(pruebas, crear=Entorno):
    """Corre los grupos pedidos de `pruebas` ({grupo: función que recibe su Entorno}), cada
    uno con el entorno que da crear(grupo, opciones), y sale con 0 si pasaron todos."""
    programa = sys.modules["__main__"]
    prefijo = os.path.splitext(os.path.basename(programa.__file__))[0]
    p = argparse.ArgumentParser(description=(programa.__doc__ or __doc__).splitlines()[0])
    p.add_argument("--tinda", required=True)
    p.add_argument("--demo", required=True)
    p.add_argument("--salida", default=".")
    p.add_argument("--prueba", action="append", choices=sorted(pruebas))
    opciones = p.parse_args()
    opciones.tinda = os.path.abspath(opciones.tinda)
    opciones.demo = os.path.abspath(opciones.demo)
    os.makedirs(opciones.salida, exist_ok=True)
    if not os.environ.get("DISPLAY") and not WAYLAND:
        print("sin DISPLAY ni WAYLAND_DISPLAY: corre esto con ../aislar.py --x o --wayland",
              file=sys.stderr)
        sys.exit(2)
    # Bajo Wayland el gestor de ventanas es el propio sway.
    openbox = None if WAYLAND else arrancar_openbox()
    try:
        pasadas = [correr(n, opciones, pruebas, crear, prefijo)
                   for n in (opciones.prueba or list(pruebas))]
    finally:
        if openbox is not None:
            openbox.terminate()
            openbox.wait()
    sys.exit(0 if all(pasadas) else 1)
