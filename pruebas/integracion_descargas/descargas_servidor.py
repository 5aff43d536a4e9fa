#!/usr/bin/env python3
"""Servidor HTTP de las pruebas de descargas: solo 127.0.0.1, puerto libre (lo escribe en la
salida), termina al cerrarse su entrada estándar o a los 120 s como mucho."""

import http.server
import os
import socket
import struct
import sys
import threading
import time

LIMITE_S = 120


def patron(n):
    base = bytes(range(256))
    return (base * (n // 256 + 1))[:n]


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def enviar(self, estado, cuerpo, longitud=True):
        self.send_response(estado)
        self.send_header("Content-Type", "application/octet-stream")
        if longitud:
            self.send_header("Content-Length", str(len(cuerpo)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(cuerpo)

    def do_GET(self):
        partes = self.path.strip("/").split("/")
        ruta, arg = partes[0], (partes[1] if len(partes) > 1 else "0")
        if ruta == "datos":
            self.enviar(200, patron(int(arg)))
        elif ruta == "sinlongitud":
            self.enviar(200, patron(int(arg)), longitud=False)
        elif ruta == "estado":
            self.enviar(int(arg), b"error")
        elif ruta == "redir":
            k = int(arg)
            self.send_response(302)
            self.send_header("Location", "/redir/%d" % (k - 1) if k > 1 else "/datos/1000")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif ruta == "grande":
            # Sin tenerlo entero en memoria: trozos de 1 MiB del mismo patrón.
            n = int(arg)
            trozo = patron(1 << 20)
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            while n > 0:
                k = min(n, len(trozo))
                self.wfile.write(trozo[:k])
                n -= k
        elif ruta == "corte":
            # Anuncia el doble de lo que manda y corta la conexión con RST a mitad del cuerpo.
            n = int(arg)
            self.send_response(200)
            self.send_header("Content-Length", str(2 * n))
            self.end_headers()
            self.wfile.write(patron(n))
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif ruta == "atasco":
            # Cabecera y unos bytes; después nada hasta que el cliente se va (o el límite).
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(patron(10))
            self.wfile.flush()
            self.callar()
        elif ruta == "mudo":
            # Acepta y lee la petición, y no contesta nada.
            self.callar()
        elif ruta == "cabecera_lenta":
            # La línea de estado y una cabecera cada 0,2 s, sin acabar nunca la cabecera.
            fin = time.time() + 60
            try:
                self.wfile.write(b"HTTP/1.1 200 OK\r\n")
                while time.time() < fin:
                    self.wfile.write(b"X-Relleno: 1\r\n")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass  # el cliente se fue
        elif ruta == "goteo":
            # /goteo/n/ms: n bytes, uno cada ms milisegundos.
            n, ms = int(arg), int(partes[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.flush()
            try:
                for b in patron(n):
                    time.sleep(ms / 1000)
                    self.wfile.write(bytes([b]))
                    self.wfile.flush()
            except OSError:
                pass  # el cliente se fue
        else:
            self.enviar(404, b"")

    def callar(self):
        fin = time.time() + 60
        while time.time() < fin:
            time.sleep(0.2)


def main():
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
    servidor.daemon_threads = True
    print(servidor.server_address[1], flush=True)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    fin = time.time() + LIMITE_S

    def vigilar_entrada():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=vigilar_entrada, daemon=True).start()
    while time.time() < fin:
        time.sleep(0.5)
    os._exit(0)


if __name__ == "__main__":
    main()
