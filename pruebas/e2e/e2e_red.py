#!/usr/bin/env python3
"""La red como la tiene el usuario, con el programa de verdad. La web de demostración y un
proxy viven en otra red (un espacio de red propio, unido al de la prueba por un par veth): desde
el programa no hay forma directa de llegar a la web ni a sus archivos, solo por el proxy que
dice el escritorio (GSettings org.gnome.system.proxy, en el dconf de la prueba).

  proxy       la web y una descarga por el proxy; una descarga que el proxy rechaza (407)
              falla con el proxy nombrado en el registro, sin la clave
  red_vuelve  la página de arranque vuelve a probar en cuanto el escritorio ve la red (un
              enlace que se levanta), sin esperar a su reintento de cada 5 s
  certificado un origen https con un certificado propio (tinda-origen-https, el mismo programa
              compilado con https://localhost:5443/): la página de arranque dice que la
              conexión no es segura nombrando el host (captura en la carpeta de salida) y el
              registro da host y motivo
  ca_sistema  una autoridad añadida al almacén del sistema (montado solo para el programa, en
              su propio espacio de montajes) vale para la vista web y para las descargas; si
              después el certificado deja de verificarse, la web recargada vuelve a la página
              de arranque, que lo explica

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
PUERTO_TLS = 5443
ORIGEN_TLS = "https://localhost:%d/" % PUERTO_TLS
ALMACEN = "/etc/ssl/certs/ca-certificates.crt"

# El texto que lee un lector de pantalla en el documento web de un proceso (AT-SPI).
TEXTO_ATSPI = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

def recorrer(o, salida, dentro):
    # Al recargar, el proceso web de la página anterior se va mientras se lee su árbol: lo
    # que ya no existe no tiene texto y la espera vuelve a leer.
    try:
        dentro = dentro or o.get_role() == Atspi.Role.DOCUMENT_WEB
        if dentro:
            t = o.get_text_iface()
            if t is not None:
                texto = Atspi.Text.get_text(t, 0, Atspi.Text.get_character_count(t))
                if texto.strip():
                    salida.append(texto)
        hijos = [o.get_child_at_index(i) for i in range(o.get_child_count())]
    except GLib.GError:
        return
    for hijo in hijos:
        if hijo is not None:
            recorrer(hijo, salida, dentro)

escritorio = Atspi.get_desktop(0)
salida = []
for i in range(escritorio.get_child_count()):
    app = escritorio.get_child_at_index(i)
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        recorrer(app, salida, False)
print(json.dumps(salida))
"""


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

    def por_el_proxy_con_hora(self):
        """[(hora monótona, petición)] de lo que pasó por el proxy."""
        if not os.path.exists(self.informe_proxy):
            return []
        with open(self.informe_proxy) as f:
            return [(float(hora), peticion) for hora, _, peticion in
                    (l.rstrip("\n").partition(" ") for l in f)]

    def por_el_proxy(self):
        return [peticion for _, peticion in self.por_el_proxy_con_hora()]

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


class EntornoTls(arnes.EntornoGuiones):
    """La web en un origen https (un terminador TLS delante de la demo) y el programa
    compilado con ese origen."""

    def __init__(self, nombre, opciones):
        super().__init__(nombre, opciones)
        self.env.pop("NO_AT_BRIDGE", None)  # el texto de la página se lee por AT-SPI
        self.informe_tls = os.path.join(self.dir, "tls.txt")

    def openssl(self, *orden):
        subprocess.run(["openssl", *orden], check=True, cwd=self.dir, capture_output=True)

    def autofirmado(self):
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "propio.key",
                     "-out", "propio.pem", "-days", "2", "-subj", "/CN=localhost",
                     "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
        return os.path.join(self.dir, "propio.pem"), os.path.join(self.dir, "propio.key")

    def firmado_por_ca(self):
        """Una autoridad de prueba y un certificado de localhost firmado por ella; devuelve
        (autoridad, certificado, clave)."""
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                     "-out", "ca.pem", "-days", "2", "-subj", "/CN=Autoridad de prueba de Tinda",
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "web.key", "-out",
                     "web.csr", "-subj", "/CN=localhost")
        with open(os.path.join(self.dir, "web.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        self.openssl("x509", "-req", "-in", "web.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", "web.pem", "-days", "2", "-extfile", "web.ext")
        return tuple(os.path.join(self.dir, n) for n in ("ca.pem", "web.pem", "web.key"))

    def tls(self, certificado, clave):
        p = subprocess.Popen([sys.executable, os.path.join(arnes.AQUI, "tls_prueba.py"),
                              "--puerto", str(PUERTO_TLS), "--destino", str(PUERTO),
                              "--certificado", certificado, "--clave", clave,
                              "--informe", self.informe_tls],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.procesos.append(p)
        linea = p.stdout.readline()
        comprobar(linea.startswith("escuchando"), "el terminador TLS no arrancó: %r" % linea)
        return p

    def arrancar_tinda(self, *argumentos, almacen=None):
        """El programa con el origen https; con almacen, ese archivo en el sitio del almacén
        del sistema, solo para él (su propio espacio de montajes)."""
        programa = os.path.join(os.path.dirname(self.opciones.tinda), "tinda-origen-https")
        orden = [programa, *argumentos]
        if almacen:
            orden = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                     'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", almacen, ALMACEN,
                     *orden]
        registro = open(self.registro_tinda, "w")
        self.tinda = subprocess.Popen(orden, stdout=registro, stderr=subprocess.STDOUT,
                                      env=self.env, cwd=self.env["HOME"])
        registro.close()
        return self.tinda

    def texto_de_la_pagina(self):
        r = subprocess.run(["/usr/bin/python3", "-c", TEXTO_ATSPI, str(self.tinda.pid)],
                           env=self.env, capture_output=True, text=True, timeout=30)
        comprobar(r.returncode == 0, "AT-SPI: %s" % r.stderr)
        return " ".join(json.loads(r.stdout))


def filas(informes):
    return [f for i in informes if i.get("evento") == "descargas" for f in i["filas"]]


def prueba_proxy(e):
    """La web y las descargas salen por el proxy del escritorio; si el proxy las rechaza, la
    descarga falla y el registro lo nombra, sin credenciales."""
    e.descargas()
    e.servidor_demo()
    e.proxy(PROXY, "--credenciales", "ana:buena", "--exigir-en", ORIGEN + "archivos/pequeno")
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

    # El proxy pide otras credenciales para un archivo (407): la descarga falla y el registro
    # dice qué proxy, sin la clave que dio el escritorio.
    e.ajustar_proxy(PROXY, "ana", "secreta")
    resumen = [(f["estado"], f["motivo"]) for f in
               filas(e.guion("descargas_panel", plazo=120, archivos=["pequeno.txt"]))]
    comprobar(resumen == [("fallida", "sin_conexion")], "con el 407: %r" % resumen)
    linea = "descarga d2: sin respuesta: el proxy http://%s:%d pide credenciales (407)" % (
        IP_WEB, PROXY)
    esperar(lambda: linea in e.registro(), 10, "el registro nombra el proxy: " + linea)
    comprobar("secreta" not in e.registro(), "la clave del proxy está en el registro")


def prueba_red_vuelve(e):
    """Sin red para el escritorio (ninguna ruta por defecto) la página de arranque no llega;
    cuando un enlace se levanta, vuelve a probar en seguida, sin esperar a su reintento, y
    llega."""
    abierto = os.path.join(e.dir, "proxy-abierto")
    e.servidor_demo()
    e.proxy(PROXY, "--cerrar-hasta", abierto)
    e.ajustar_proxy(PROXY)
    e.arrancar_tinda()
    # Los diccionarios de ortografía se cargan en el hilo principal (sin web que termine de
    # cargar, al cumplirse su plazo); con ASan y la máquina cargada eso dura segundos y retrasa el
    # aviso de la red más allá de la espera de la página. Se mide con el arranque ya hecho.
    esperar(lambda: "idiomas de la web:" in e.registro(), 60, "el final del arranque")
    # Cada intento llega al proxy, que cierra sin contestar: la página espera su turno.
    vistos = len(e.por_el_proxy_con_hora())
    primero = esperar(lambda: e.por_el_proxy_con_hora()[vistos:], 30,
                      "un intento de la página de arranque")[0][0]
    with open(abierto, "w"):
        pass
    # Un enlace más (un par veth: esta máquina no tiene el módulo dummy) con la ruta por
    # defecto: la red que el escritorio da por disponible.
    ip("link", "add", "tinda-c", "type", "veth", "peer", "name", "tinda-d")
    ip("link", "set", "tinda-d", "up")
    ip("link", "set", "tinda-c", "up")
    levantada = time.monotonic()
    ip("route", "add", "default", "dev", "tinda-c")
    segundo = esperar(lambda: e.por_el_proxy_con_hora()[vistos + 1:], 30,
                      "un intento tras volver la red")[0][0]
    # El reintento propio de la página sale 5 s después de que el proxy cerrara el primero:
    # uno antes solo puede venir del aviso de la red. (No es una medida de velocidad.)
    comprobar(segundo - primero < 5.0, "el segundo intento salió %.2f s después del primero "
              "(la ruta, a los %.2f s): el de la espera de la página, no el de la red"
              % (segundo - primero, levantada - primero))
    print("red_vuelve: intento %.3f s después de poner la ruta" % (segundo - levantada))
    esperar_carga(e.informe, ORIGEN, plazo=10)


def prueba_certificado(e):
    """El origen con un certificado que nadie firmó: la página de arranque lo dice, con el
    host, y la web no recibe nada; el registro da host y motivo."""
    e.servidor_demo()
    e.tls(*e.autofirmado())
    e.arrancar_tinda()
    linea = ("conexión no segura con localhost:%d: no se pudo verificar el certificado "
             "(emisor desconocido)" % PUERTO_TLS)
    esperar(lambda: linea in e.registro(), 30, "el registro explica el certificado")
    esperado = ("La conexión con localhost:%d no es segura: no se pudo verificar su "
                "certificado." % PUERTO_TLS)
    esperar(lambda: esperado in e.texto_de_la_pagina(), 30,
            "la página de arranque explica el certificado")
    arnes.captura_pantalla(os.path.join(e.opciones.salida, "e2e_red_certificado.png"))
    comprobar(not arnes.cargas(e.informe), "la web cargó con un certificado sin verificar")
    comprobar(e.registro().count(linea) == 1, "la línea se repite: %s" % e.registro())


def prueba_ca_sistema(e):
    """Con la autoridad de prueba en el almacén del sistema, la web carga y una descarga por
    https llega; la vista y las transferencias confían en lo mismo."""
    autoridad, certificado, clave = e.firmado_por_ca()
    almacen = os.path.join(e.dir, "ca-certificates.crt")
    with open(almacen, "wb") as f:
        for origen in (ALMACEN, autoridad):
            with open(origen, "rb") as g:
                f.write(g.read())
    e.descargas()
    e.servidor_demo()
    terminador = e.tls(certificado, clave)
    e.arrancar_tinda(almacen=almacen)
    esperar_carga(e.informe, ORIGEN_TLS)
    resumen = [(f["nombre"], f["estado"], f["motivo"]) for f in
               filas(e.guion("descargas_panel", plazo=120, archivos=["mediano.bin"]))]
    comprobar(resumen == [("mediano.bin", "completada", None)], "descarga: %r" % resumen)
    comprobar("certificado" not in e.registro(), "registro: %s" % e.registro())

    # El servidor pasa a un certificado que nadie firmó (sus conexiones se cierran): la web
    # recargada no carga y la ventana vuelve a la página de arranque, que lo explica.
    terminador.terminate()
    terminador.wait()
    e.tls(*e.autofirmado())
    arnes.activar(e.ventana_principal()[0])
    subprocess.run(["xdotool", "key", "ctrl+r"], check=True)
    esperado = ("La conexión con localhost:%d no es segura: no se pudo verificar su "
                "certificado." % PUERTO_TLS)
    esperar(lambda: esperado in e.texto_de_la_pagina(), 30,
            "la página de arranque explica el certificado de la web")
    comprobar("conexión no segura con localhost:%d" % PUERTO_TLS in e.registro(),
              "registro: %s" % e.registro())


PRUEBAS = {
    "proxy": prueba_proxy,
    "red_vuelve": prueba_red_vuelve,
    "certificado": prueba_certificado,
    "ca_sistema": prueba_ca_sistema,
}
# Cada grupo con su entorno.
ENTORNOS = {"certificado": EntornoTls, "ca_sistema": EntornoTls}

if __name__ == "__main__":
    # Fuera de una red propia (aislar.py --red sin root o sin unshare) las rutas que se tocan
    # serían las de la máquina.
    if os.environ.get("TINDA_RED_PROPIA") != "1" or os.geteuid() != 0:
        print("e2e_red: sin red propia de la prueba; se salta")
        sys.exit(77)
    arnes.principal(PRUEBAS, lambda nombre, o: ENTORNOS.get(nombre, Entorno)(nombre, o))
