#!/usr/bin/env python3
"""Servidor de la web de demostración en http://localhost:PUERTO/.

Uso: python3 demo/servidor.py [--puerto 5173] [--raiz DIR] [--informe ARCHIVO]
                              [--estado-raiz CODIGO] [--guiones] [--guion NOMBRE ...]
"""

import argparse
import errno
import html
import http.server
import json
import os
import select
import signal
import socket
import sys
import threading
import time
import urllib.parse

TIPOS = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".json": "application/json",
    ".txt": "text/plain; charset=utf-8",
    ".md": "text/plain; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".webp": "image/webp",
    ".ico": "image/x-icon",
    ".woff2": "font/woff2",
    ".pdf": "application/pdf",
    ".zip": "application/zip",
}

# Archivos de prueba del panel de descargas, generados al vuelo: nombre -> (tamaño, bytes por
# segundo o None, con longitud declarada). El byte i vale (i * 31 + 7) % 251, así quien los
# recibe puede comprobarlos sin copia.
ARCHIVOS = {
    "pequeno.txt": (2 * 1024, None, True),
    "mediano.bin": (8 << 20, None, True),
    "grande.bin": (256 << 20, None, True),
    "lento.bin": (2 << 20, 256 << 10, True),
    "sin-longitud.bin": (3 << 20, None, False),
    "vacio.bin": (0, None, True),
}
# Los que fallan, con su estado.
ARCHIVOS_FALLIDOS = {"prohibido.bin": 403, "no-existe.bin": 404, "ocupado.bin": 503}
BLOQUE_ARCHIVO = bytes((i * 31 + 7) % 251 for i in range(251 * 256))

MAX_INFORME = 1 << 20
MAX_ATASCO = 120.0
MAX_ESPERA_GUION = 30.0

_cerrojo_informe = threading.Lock()


class Encuentro:
    """Respuestas que se esperan unas a otras: las n peticiones de una misma clave salen a la
    vez (o pasado el plazo), para que el cliente las reciba juntas."""

    def __init__(self):
        self.cond = threading.Condition()
        self.llegadas = {}

    def esperar(self, clave, n, plazo=20.0):
        with self.cond:
            self.llegadas[clave] = self.llegadas.get(clave, 0) + 1
            self.cond.notify_all()
            self.cond.wait_for(lambda: self.llegadas[clave] >= n, plazo)


ENCUENTRO = Encuentro()


class ColaGuiones:
    """Guiones pendientes para la página principal: se entregan uno a uno, en orden."""

    def __init__(self, iniciales):
        self._cond = threading.Condition()
        self._cola = [{"guion": n, "datos": {}} for n in iniciales]

    def poner(self, entrada):
        with self._cond:
            self._cola.append(entrada)
            self._cond.notify_all()

    def tomar(self, espera, viva):
        """La primera entrada, esperando hasta `espera` s. Nada si la conexión muere antes:
        una página que se fue (el programa terminó) no debe llevarse la entrada de la siguiente."""
        fin = time.monotonic() + espera
        with self._cond:
            while viva():
                if self._cola:
                    return self._cola.pop(0)
                resto = fin - time.monotonic()
                if resto <= 0:
                    return None
                self._cond.wait(min(resto, 0.2))
            return None


class Manejador(http.server.BaseHTTPRequestHandler):
    server_version = "TindaDemo/1"
    protocol_version = "HTTP/1.1"

    # La configuración cuelga de cada servidor (ver crear_servidor), compartida por ambos.
    @property
    def conf(self):
        return self.server.conf

    def log_message(self, formato, *args):
        pass

    def log_request(self, code="-", size="-"):
        if self.conf.silencioso:
            return
        sys.stderr.write("%s %s %s\n" % (self.command, self.path, code))

    def responder(self, codigo, cuerpo=b"", tipo="text/html; charset=utf-8", cabeceras=()):
        self.send_response(codigo)
        self.send_header("Cache-Control", "no-store")
        if codigo != 204:
            self.send_header("Content-Type", tipo)
            self.send_header("Content-Length", str(len(cuerpo)))
        for nombre, valor in cabeceras:
            self.send_header(nombre, valor)
        self.end_headers()
        if cuerpo and self.command != "HEAD" and codigo != 204:
            self.wfile.write(cuerpo)

    def responder_error(self, codigo, mensaje):
        # El cuerpo de un POST quizá no se leyó: esa conexión no puede reutilizarse.
        extra = (("Connection", "close"),) if self.command == "POST" else ()
        texto = html.escape("%d %s" % (codigo, mensaje))
        cuerpo = (
            "<!doctype html><meta charset=\"utf-8\"><title>%s</title><h1>%s</h1>\n" % (texto, texto)
        ).encode("utf-8")
        self.responder(codigo, cuerpo, cabeceras=extra)

    def ruta_pedida(self):
        # urlsplit tomaría "//algo" por un nombre de máquina; solo la forma absoluta lo lleva.
        if self.path.startswith("/"):
            return self.path.split("?", 1)[0].split("#", 1)[0]
        return urllib.parse.urlsplit(self.path).path or "/"

    def ruta_local(self):
        """Ruta del archivo pedido dentro de la raíz, o None si se sale de ella."""
        ruta = urllib.parse.unquote(self.ruta_pedida(), errors="strict")
        if "\x00" in ruta or "\\" in ruta:
            return None
        partes = [p for p in ruta.split("/") if p not in ("", ".")]
        if any(p == ".." for p in partes):
            return None
        raiz = self.conf.raiz
        candidata = os.path.realpath(os.path.join(raiz, *partes))
        # realpath resuelve los enlaces simbólicos: lo que apunte fuera se rechaza.
        if candidata != raiz and not candidata.startswith(raiz + os.sep):
            return None
        if os.path.isdir(candidata):
            candidata = os.path.join(candidata, "index.html")
        return candidata

    def do_GET(self):
        self.servir()

    def do_HEAD(self):
        self.servir()

    def servir(self):
        try:
            ruta = self.ruta_pedida()
        except ValueError:
            self.responder_error(400, "Bad Request")
            return
        if ruta == "/__informe":
            self.responder_error(405, "Method Not Allowed")
            return
        if ruta == "/__guion":
            self.dar_guion()
            return
        if ruta.startswith("/archivos/"):
            self.dar_archivo(ruta[len("/archivos/"):])
            return
        if ruta.startswith("/atasco/"):
            self.dar_atasco(ruta[len("/atasco/"):])
            return
        if ruta.startswith("/adjunto/"):
            self.dar_adjunto(urllib.parse.unquote(ruta[len("/adjunto/"):]))
            return
        if ruta == "/" and self.conf.estado_raiz is not None:
            codigo = self.conf.estado_raiz
            try:
                frase = http.HTTPStatus(codigo).phrase
            except ValueError:
                frase = "Estado"
            self.responder_error(codigo, frase)
            return
        try:
            archivo = self.ruta_local()
        except (UnicodeDecodeError, ValueError):
            archivo = None
        if archivo is None:
            self.responder_error(403, "Forbidden")
            return
        # Las rutas de conversación (/t/...) son de la aplicación de una página: index.html.
        if ruta.startswith("/t/") and not os.path.isfile(archivo):
            archivo = os.path.join(self.conf.raiz, "index.html")
        try:
            with open(archivo, "rb") as f:
                datos = f.read()
        except (FileNotFoundError, NotADirectoryError, IsADirectoryError):
            self.responder_error(404, "Not Found")
            return
        except OSError:
            self.responder_error(403, "Forbidden")
            return
        tipo = TIPOS.get(os.path.splitext(archivo)[1].lower(), "application/octet-stream")
        self.responder(200, datos, tipo)

    def dar_archivo(self, nombre):
        if nombre in ARCHIVOS_FALLIDOS:
            codigo = ARCHIVOS_FALLIDOS[nombre]
            self.responder_error(codigo, http.HTTPStatus(codigo).phrase)
            return
        if nombre not in ARCHIVOS:
            self.responder_error(404, "Not Found")
            return
        tamano, ritmo, con_longitud = ARCHIVOS[nombre]
        self.send_response(200)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Type", "application/octet-stream")
        if con_longitud:
            self.send_header("Content-Length", str(tamano))
        else:
            # Sin longitud: el final lo marca el cierre de la conexión.
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        enviados = 0
        trozo = 16 << 10 if ritmo else len(BLOQUE_ARCHIVO)
        try:
            while enviados < tamano:
                n = min(trozo, tamano - enviados)
                inicio = enviados % len(BLOQUE_ARCHIVO)
                datos = (BLOQUE_ARCHIVO[inicio:] + BLOQUE_ARCHIVO)[:n]
                self.wfile.write(datos)
                enviados += n
                if ritmo:
                    time.sleep(n / ritmo)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def dar_atasco(self, arg):
        # N bytes del patrón de una respuesta que anuncia más, y luego silencio hasta que el
        # cliente se va (como mucho MAX_ATASCO s): una transferencia que se queda colgada.
        try:
            n = int(arg)
        except ValueError:
            n = -1
        if not 0 <= n <= 1 << 20:
            self.responder_error(400, "Bad Request")
            return
        self.send_response(200)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n + (1 << 20)))
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        try:
            self.wfile.write((BLOQUE_ARCHIVO * (n // len(BLOQUE_ARCHIVO) + 1))[:n])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        fin = time.monotonic() + MAX_ATASCO
        while time.monotonic() < fin and self.conexion_viva():
            time.sleep(0.2)

    def dar_adjunto(self, nombre):
        # Una respuesta "attachment": la vista web la baja por su cuenta, no la página.
        if not nombre or "/" in nombre or "\x00" in nombre:
            self.responder_error(400, "Bad Request")
            return
        # ?juntos=n: las n peticiones de este nombre se contestan a la vez.
        consulta = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        try:
            juntos = min(max(int(consulta.get("juntos", ["0"])[0]), 0), 50)
        except ValueError:
            juntos = 0
        if juntos:
            ENCUENTRO.esperar(nombre, juntos)
        # ?redirige=1: primero una redirección al mismo adjunto.
        if consulta.get("redirige") == ["1"]:
            self.responder(302, b"", cabeceras=(
                ("Location", "/adjunto/" + urllib.parse.quote(nombre)),))
            return
        cuerpo = ("Adjunto de prueba: %s\n" % nombre).encode("utf-8")
        disposicion = "attachment; filename*=UTF-8''%s" % urllib.parse.quote(nombre)
        self.responder(200, cuerpo, "application/octet-stream",
                       cabeceras=(("Content-Disposition", disposicion),))

    def dar_guion(self):
        # Sin --guion ni --guiones no hay cola: la página deja de preguntar.
        if self.conf.cola is None:
            self.responder_error(404, "Not Found")
            return
        consulta = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        try:
            espera = min(max(float(consulta.get("espera", ["0"])[0]), 0.0), MAX_ESPERA_GUION)
        except ValueError:
            espera = 0.0
        entrada = self.conf.cola.tomar(espera, self.conexion_viva) if self.command == "GET" else None
        cuerpo = json.dumps(entrada or {"guion": None}, ensure_ascii=False).encode("utf-8")
        self.responder(200, cuerpo, "application/json")

    def conexion_viva(self):
        # Cerrada por el otro lado: legible y sin datos.
        try:
            legibles, _, _ = select.select([self.connection], [], [], 0)
            return not legibles or self.connection.recv(1, socket.MSG_PEEK) != b""
        except OSError:
            return False

    def leer_json(self):
        """El cuerpo JSON del POST, o None tras responder el error."""
        longitud = self.headers.get("Content-Length")
        if longitud is None:
            self.responder_error(411, "Length Required")
            return None
        try:
            longitud = int(longitud)
        except ValueError:
            self.responder_error(400, "Bad Request")
            return None
        if longitud < 0 or longitud > MAX_INFORME:
            self.responder_error(413, "Payload Too Large")
            return None
        cuerpo = self.rfile.read(longitud)
        try:
            return json.loads(cuerpo.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            self.responder_error(400, "Bad Request")
            return None

    def poner_guion(self):
        # Solo desde esta máquina: quien lo pone es la prueba, no la página.
        if self.conf.cola is None or self.headers.get("Origin") is not None:
            self.responder_error(403, "Forbidden")
            return
        obj = self.leer_json()
        if obj is None:
            return
        nombre = obj.get("guion") if isinstance(obj, dict) else None
        datos = obj.get("datos", {}) if isinstance(obj, dict) else None
        if not isinstance(nombre, str) or not nombre or not isinstance(datos, dict):
            self.responder_error(400, "Bad Request")
            return
        self.conf.cola.poner({"guion": nombre, "datos": datos})
        self.responder(204)

    def do_POST(self):
        try:
            ruta = self.ruta_pedida()
        except ValueError:
            ruta = None
        if ruta == "/__guion":
            self.poner_guion()
            return
        if ruta != "/__informe":
            self.responder_error(405, "Method Not Allowed")
            return
        obj = self.leer_json()
        if obj is None:
            return
        if self.conf.informe:
            # Se vuelve a serializar para garantizar una sola línea por informe.
            linea = json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + "\n"
            with _cerrojo_informe:
                # Abrir en cada escritura deja a las pruebas vaciar o borrar el archivo.
                with open(self.conf.informe, "a", encoding="utf-8") as f:
                    f.write(linea)
                    f.flush()
        self.responder(204)


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True


class Servidor6(Servidor):
    address_family = socket.AF_INET6

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


def crear_servidor(clase, direccion, conf):
    servidor = clase(direccion, Manejador)
    servidor.conf = conf
    return servidor


def estado_http(texto):
    codigo = int(texto)
    if not 200 <= codigo <= 599:
        raise argparse.ArgumentTypeError("código HTTP fuera de rango: %s" % texto)
    return codigo


def main():
    p = argparse.ArgumentParser(description="Servidor de la web de demostración.")
    p.add_argument("--puerto", type=int, default=5173)
    p.add_argument("--raiz", default=os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("--informe", default=None, help="archivo donde añadir los informes")
    p.add_argument("--estado-raiz", type=estado_http, default=None,
                   help="responder a \"/\" con este código HTTP")
    p.add_argument("--silencioso", action="store_true", help="no registrar las peticiones")
    p.add_argument("--guiones", action="store_true",
                   help="abrir la cola de guiones de /__guion (la página principal la sigue)")
    p.add_argument("--guion", action="append", default=[], metavar="NOMBRE",
                   help="guion que la página principal corre al cargar (implica --guiones)")
    conf = p.parse_args()
    conf.cola = ColaGuiones(conf.guion) if conf.guiones or conf.guion else None
    conf.raiz = os.path.realpath(conf.raiz)
    if conf.informe:
        conf.informe = os.path.abspath(conf.informe)

    try:
        servidores = [crear_servidor(Servidor, ("127.0.0.1", conf.puerto), conf)]
    except OSError as e:
        print("no se pudo escuchar en 127.0.0.1:%d: %s" % (conf.puerto, e), file=sys.stderr)
        return 1
    puerto = servidores[0].server_address[1]
    try:
        servidores.append(crear_servidor(Servidor6, ("::1", puerto), conf))
    except OSError as e:
        # Sin IPv6 en la máquina basta con IPv4; un puerto ocupado en ::1, en cambio, es un error.
        if e.errno not in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT, errno.EPROTONOSUPPORT):
            print("no se pudo escuchar en [::1]:%d: %s" % (puerto, e), file=sys.stderr)
            servidores[0].server_close()
            return 1

    parar = threading.Event()

    def al_senal(_num, _marco):
        parar.set()

    signal.signal(signal.SIGTERM, al_senal)
    signal.signal(signal.SIGINT, al_senal)

    hilos = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
             for s in servidores]
    for h in hilos:
        h.start()
    print("escuchando en http://localhost:%d/" % puerto, flush=True)

    # Espera con plazo: así las señales se atienden aunque el hilo principal esté bloqueado.
    while not parar.wait(0.5):
        pass
    for s in servidores:
        s.shutdown()
        s.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
