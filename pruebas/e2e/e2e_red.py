#!/usr/bin/env python3
"""La red como la tiene el usuario, con el programa de verdad. La web de demostración y un
proxy viven en otra red (un espacio de red propio, unido al de la prueba por un par veth): desde
el programa no hay forma directa de llegar a la web ni a sus archivos, solo por el proxy que
dice el escritorio (GSettings org.gnome.system.proxy, en el dconf de la prueba).

  proxy       la web, una descarga y los fallos del proxy (407 con credenciales, sin
              contestar) con su motivo en el registro, sin la clave
  red_vuelve  la página de arranque llega a la web menos de un segundo después de que el
              escritorio vea la red (un enlace que se levanta)

Necesita la red propia de ../aislar.py --red (root y unshare); sin ella se salta (77).

Uso: e2e_red.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import subprocess
import sys
import time
import urllib.request

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import ORIGEN, PUERTO, comprobar, esperar, esperar_carga  # noqa: E402

IP_PRUEBA = "10.9.0.1"
IP_WEB = "10.9.0.2"
PROXY = 3128
BLOQUE = bytes((i * 31 + 7) % 251 for i in range(251 * 256))


def ip(*orden):
    subprocess.run(["ip", *orden], check=True)


class Entorno(arnes.EntornoGuiones):
    """La prueba con la web y el proxy en otra red."""

    def __init__(self, nombre, opciones):
        super().__init__(nombre, opciones)
        for variable in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                         "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"):
            self.env.pop(variable, None)
        # Un escritorio GNOME: GIO toma el proxy de sus ajustes (su resolvedor solo se usa en
        # él). El monitor de red, el del núcleo, no el de NetworkManager de la máquina.
        self.env.update(XDG_CURRENT_DESKTOP="GNOME", GIO_USE_NETWORK_MONITOR="netlink")
        self.informe_proxy = os.path.join(self.dir, "proxy.txt")
        self._otra_red()

    def _otra_red(self):
        self.red = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
        self.procesos.append(self.red)
        propia = os.readlink("/proc/self/ns/net")
        esperar(lambda: os.readlink("/proc/%d/ns/net" % self.red.pid) != propia, 10,
                "la otra red")
        ip("link", "add", "tinda-a", "type", "veth", "peer", "name", "tinda-b", "netns",
           str(self.red.pid))
        ip("addr", "add", IP_PRUEBA + "/24", "dev", "tinda-a")
        ip("link", "set", "tinda-a", "up")
        for orden in (["link", "set", "lo", "up"],
                      ["addr", "add", IP_WEB + "/24", "dev", "tinda-b"],
                      ["link", "set", "tinda-b", "up"]):
            subprocess.run(["nsenter", "-t", str(self.red.pid), "-n", "ip", *orden], check=True)

    def en_la_otra_red(self, orden, **kw):
        p = subprocess.Popen(["nsenter", "-t", str(self.red.pid), "-n", *orden],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=self.env, **kw)
        self.procesos.append(p)
        return p

    def servidor_demo(self, raiz=None, puerto=PUERTO, extra=()):
        """La demo, en la otra red."""
        self.informe = os.path.join(self.dir, "informe-web.txt")
        p = self.en_la_otra_red([sys.executable, os.path.join(self.opciones.demo, "servidor.py"),
                                 "--puerto", str(puerto), "--informe", self.informe,
                                 "--silencioso", *self.opciones_demo(), *extra])
        linea = p.stdout.readline()
        comprobar(linea.startswith("escuchando"), "la demo no arrancó: %r" % linea)
        return puerto, self.informe

    def proxy(self, puerto=PROXY, *extra):
        p = self.en_la_otra_red([sys.executable, os.path.join(arnes.AQUI, "proxy_prueba.py"),
                                 "--escucha", "%s:%d" % (IP_WEB, puerto),
                                 "--informe", self.informe_proxy, *extra])
        linea = p.stdout.readline()
        comprobar(linea.startswith("escuchando"), "el proxy no arrancó: %r" % linea)

    def por_el_proxy(self):
        if not os.path.exists(self.informe_proxy):
            return []
        with open(self.informe_proxy) as f:
            return [l.rstrip("\n") for l in f]

    def ajustar_proxy(self, puerto, usuario=None, clave=None):
        """El proxy como lo pone el panel de ajustes de GNOME."""
        ajustes = [("org.gnome.system.proxy", "mode", "'manual'"),
                   ("org.gnome.system.proxy", "ignore-hosts", "@as []"),
                   ("org.gnome.system.proxy.http", "host", "'%s'" % IP_WEB),
                   ("org.gnome.system.proxy.http", "port", str(puerto)),
                   ("org.gnome.system.proxy.http", "use-authentication",
                    "true" if usuario else "false")]
        if usuario:
            ajustes += [("org.gnome.system.proxy.http", "authentication-user", "'%s'" % usuario),
                        ("org.gnome.system.proxy.http", "authentication-password",
                         "'%s'" % clave)]
        for esquema, clave_ajuste, valor in ajustes:
            subprocess.run(["gsettings", "set", esquema, clave_ajuste, valor], env=self.env,
                           check=True)

    def pedir_guion(self, nombre, **datos):
        # La cola de guiones está en la otra red: se llega por el proxy, como el programa.
        desde = len(self.informes())
        cuerpo = json.dumps({"guion": nombre, "datos": datos}).encode()
        abridor = urllib.request.build_opener(
            urllib.request.ProxyHandler({"http": "http://%s:%d" % (IP_WEB, PROXY)}))
        peticion = urllib.request.Request(ORIGEN + "__guion", data=cuerpo,
                                          headers={"Content-Type": "application/json"})
        with abridor.open(peticion, timeout=10) as r:
            comprobar(r.status == 204, "la cola de guiones contestó %d" % r.status)
        return desde


def filas(informes):
    return [f for i in informes if i.get("evento") == "descargas" for f in i["filas"]]


def prueba_proxy(e):
    """La web y las descargas salen por el proxy del escritorio; si el proxy las rechaza, la
    descarga falla y el registro lo nombra, sin credenciales."""
    e.servidor_demo()
    e.proxy(PROXY)
    e.ajustar_proxy(PROXY)
    e.arrancar_tinda()
    esperar_carga(e.informe, ORIGEN)
    comprobar("GET " + ORIGEN in e.por_el_proxy(), "la web no pasó por el proxy: %r"
              % e.por_el_proxy())

    resumen = [(f["nombre"], f["estado"], f["motivo"]) for f in
               filas(e.guion("descargas_panel", plazo=120, archivos=["mediano.bin"]))]
    comprobar(resumen == [("mediano.bin", "completada", None)], "descarga: %r" % resumen)
    with open(os.path.join(e.descargas(), "mediano.bin"), "rb") as f:
        comprobar(f.read() == (BLOQUE * ((8 << 20) // len(BLOQUE) + 1))[:8 << 20],
                  "mediano.bin no es lo que sirvió la web")
    comprobar(ORIGEN + "archivos/mediano.bin" in " ".join(e.por_el_proxy()),
              "la descarga no pasó por el proxy: %r" % e.por_el_proxy())

    # Un proxy que pide otras credenciales (407) y uno que no contesta: la descarga falla y
    # el registro dice qué proxy, sin la clave. La web sigue en su proxy (la cola de guiones).
    e.proxy(PROXY + 1, "--credenciales", "ana:buena")
    for puerto, usuario, clave, motivo in (
            (PROXY + 1, "ana", "secreta", "el proxy http://%s:%d pide credenciales (407)"),
            (PROXY + 2, None, None, "el proxy http://%s:%d no contesta")):
        e.ajustar_proxy(puerto, usuario, clave)
        linea = motivo % (IP_WEB, puerto)
        resumen = [(f["estado"], f["motivo"]) for f in
                   filas(e.guion("descargas_panel", plazo=120, archivos=["pequeno.txt"]))]
        comprobar(resumen == [("fallida", "sin_conexion")], "con %s: %r" % (linea, resumen))
        esperar(lambda: linea in e.registro(), 10, "el registro nombra el proxy: " + linea)
    comprobar("secreta" not in e.registro(), "la clave del proxy está en el registro")


def prueba_red_vuelve(e):
    """Sin red para el escritorio (ninguna ruta por defecto) la página de arranque no llega;
    cuando un enlace se levanta, llega en menos de un segundo, sin esperar a su reintento."""
    abierto = os.path.join(e.dir, "proxy-abierto")
    e.servidor_demo()
    e.proxy(PROXY, "--cerrar-hasta", abierto)
    e.ajustar_proxy(PROXY)
    e.arrancar_tinda()
    # El primer intento llega al proxy, que cierra sin contestar: la página espera su turno.
    esperar(lambda: e.por_el_proxy(), 30, "el primer intento de la página de arranque")
    with open(abierto, "w"):
        pass
    intentos = len(e.por_el_proxy())
    antes = time.monotonic()
    # Un enlace más (un par veth: esta máquina no tiene el módulo dummy) con la ruta por
    # defecto: la red que el escritorio da por disponible.
    ip("link", "add", "tinda-c", "type", "veth", "peer", "name", "tinda-d")
    ip("link", "set", "tinda-d", "up")
    ip("link", "set", "tinda-c", "up")
    ip("route", "add", "default", "dev", "tinda-c")
    esperar(lambda: len(e.por_el_proxy()) > intentos, 10, "un intento tras volver la red")
    tardanza = time.monotonic() - antes
    # Los reintentos van cada 5 s: uno antes de un segundo solo puede ser por la red.
    comprobar(tardanza < 1.0, "la página tardó %.2f s en reintentar" % tardanza)
    esperar_carga(e.informe, ORIGEN, plazo=10)


PRUEBAS = {
    "proxy": prueba_proxy,
    "red_vuelve": prueba_red_vuelve,
}

if __name__ == "__main__":
    # Fuera de una red propia (aislar.py --red sin root o sin unshare) las rutas que se tocan
    # serían las de la máquina.
    if os.environ.get("TINDA_RED_PROPIA") != "1" or os.geteuid() != 0:
        print("e2e_red: sin red propia de la prueba; se salta")
        sys.exit(77)
    arnes.principal(PRUEBAS, Entorno)
