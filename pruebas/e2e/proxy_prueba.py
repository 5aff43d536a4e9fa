#!/usr/bin/env python3
"""Un proxy HTTP de prueba: GET, HEAD y POST con dirección absoluta (se reenvían) y CONNECT. Anota
cada petición en su informe con la hora monótona ("12.345 GET http://...", "… CONNECT
host:puerto"); con --credenciales
contesta 407 a quien no las trae (con --exigir-en, solo en las direcciones que empiezan así).
Solo biblioteca estándar.

Con --cerrar-hasta ARCHIVO, mientras ese archivo no exista, anota y cierra la conexión sin
contestar (un intento que falla y que la prueba ve).

  proxy_prueba.py --escucha HOST:PUERTO --informe ARCHIVO [--credenciales USUARIO:CLAVE]
                  [--exigir-en PREFIJO] [--cerrar-hasta ARCHIVO] [--puerto-en-linea]

Con el puerto 0 elige uno libre; --puerto-en-linea escribe solo su número en la primera línea
(lo que esperan las pruebas de C++), en vez de "escuchando en HOST:PUERTO".
"""

import argparse
import base64
import os
import http.client
import http.server
import select
import socket
import sys
import threading
import time
import urllib.parse


def pasar(a, b):
    """Pasa bytes entre dos sockets hasta que uno cierra o pasa un minuto sin nada. `a` puede
    ser TLS: lo que ya descifró no lo ve select."""
    try:
        while True:
            pendiente = getattr(a, "pending", None)
            listos = [a] if pendiente and pendiente() else select.select([a, b], [], [], 60)[0]
            if not listos:
                return
            for s in listos:
                datos = s.recv(65536)
                if not datos:
                    return
                (b if s is a else a).sendall(datos)
    except OSError:
        return


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def anotar(self, linea):
        # Con la hora del reloj monótono de la máquina, que es el mismo para la prueba.
        with self.server.cerrojo, open(self.server.informe, "a") as f:
            f.write("%.3f %s\n" % (time.monotonic(), linea))

    def autorizado(self):
        if self.server.cerrar_hasta and not os.path.exists(self.server.cerrar_hasta):
            self.close_connection = True
            return False
        if not self.server.credenciales or not self.path.startswith(self.server.exigir_en):
            return True
        esperada = "Basic " + base64.b64encode(self.server.credenciales.encode()).decode()
        if self.headers.get("Proxy-Authorization") == esperada:
            return True
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="prueba"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def do_CONNECT(self):
        self.anotar("CONNECT " + self.path)
        if not self.autorizado():
            return
        host, _, puerto = self.path.rpartition(":")
        try:
            destino = socket.create_connection((host, int(puerto)), timeout=10)
        except (OSError, ValueError):
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.end_headers()
        self.close_connection = True
        try:
            pasar(self.connection, destino)
        finally:
            destino.close()

    def do_GET(self):
        self.reenviar("GET")

    def do_HEAD(self):
        self.reenviar("HEAD")

    def do_POST(self):
        self.reenviar("POST")

    def reenviar(self, metodo):
        self.anotar(metodo + " " + self.path)
        largo = int(self.headers.get("Content-Length") or 0)
        cuerpo = self.rfile.read(largo) if largo else None
        if not self.autorizado():
            return
        url = urllib.parse.urlsplit(self.path)
        if url.scheme != "http" or not url.hostname:
            self.send_error(400)
            return
        ruta = url.path or "/"
        if url.query:
            ruta += "?" + url.query
        cabeceras = {k: v for k, v in self.headers.items()
                     if k.lower() not in ("proxy-connection", "proxy-authorization", "connection")}
        try:
            c = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=30)
            c.request(metodo, ruta, body=cuerpo, headers=cabeceras)
            r = c.getresponse()
        except OSError:
            self.send_error(502)
            return
        self.send_response(r.status, r.reason)
        largo = r.getheader("Content-Length")
        for k, v in r.getheaders():
            if k.lower() not in ("connection", "transfer-encoding", "keep-alive"):
                self.send_header(k, v)
        if largo is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        while metodo != "HEAD":
            trozo = r.read(65536)
            if not trozo:
                break
            try:
                self.wfile.write(trozo)
            except OSError:
                break
        c.close()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--escucha", required=True)
    p.add_argument("--informe", required=True)
    p.add_argument("--credenciales", default="")
    p.add_argument("--exigir-en", default="")
    p.add_argument("--puerto-en-linea", action="store_true")
    p.add_argument("--cerrar-hasta", default="")
    o = p.parse_args()
    host, _, puerto = o.escucha.rpartition(":")
    servidor = http.server.ThreadingHTTPServer((host, int(puerto)), Proxy)
    servidor.daemon_threads = True
    servidor.informe = o.informe
    servidor.credenciales = o.credenciales
    servidor.cerrar_hasta = o.cerrar_hasta
    servidor.exigir_en = o.exigir_en
    servidor.cerrojo = threading.Lock()
    if o.puerto_en_linea:
        print(servidor.server_address[1], flush=True)
    else:
        print("escuchando en %s:%d" % servidor.server_address[:2], flush=True)
    try:
        servidor.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
