#!/usr/bin/env python3
"""Servidor HTTP de las pruebas del actualizador: solo 127.0.0.1, puerto libre (lo escribe en
la salida), sirve los archivos de la carpeta dada; termina al cerrarse su entrada estándar o a
los 120 s como mucho.

/<ruta>              el archivo <carpeta>/<ruta>
/estado/<n>          responde con el estado n
/cortado/<ruta>      anuncia el archivo entero y corta a la mitad
/sin-longitud/<ruta> el archivo sin Content-Length, hasta cerrar la conexión
/goteo               anuncia un megabyte, manda diez bytes y espera a que el cliente se vaya
"""

import http.server
import os
import sys
import threading
import time

LIMITE_S = 120
CARPETA = os.path.realpath(sys.argv[1])


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def responder(self, estado, cuerpo, longitud=None):
        self.send_response(estado)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(cuerpo) if longitud is None else longitud))
        if longitud is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(cuerpo)

    def do_GET(self):
        ruta = self.path.split("?")[0].lstrip("/")
        if ruta.startswith("estado/"):
            self.responder(int(ruta.split("/")[1]), b"")
            return
        if ruta == "goteo":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.rfile.read(1)  # vuelve cuando el cliente cierra
            self.close_connection = True
            return
        cortado = ruta.startswith("cortado/")
        if cortado:
            ruta = ruta[len("cortado/"):]
        sin_longitud = ruta.startswith("sin-longitud/")
        if sin_longitud:
            ruta = ruta[len("sin-longitud/"):]
        archivo = os.path.realpath(os.path.join(CARPETA, ruta))
        if not archivo.startswith(CARPETA + os.sep) or not os.path.isfile(archivo):
            self.responder(404, b"no")
            return
        with open(archivo, "rb") as f:
            datos = f.read()
        if cortado:
            self.responder(200, datos[: len(datos) // 2], longitud=len(datos))
        elif sin_longitud:
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.wfile.write(datos)
        else:
            self.responder(200, datos)


def main():
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
    servidor.daemon_threads = True
    print(servidor.server_address[1], flush=True)
    hilo = threading.Thread(target=servidor.serve_forever, daemon=True)
    hilo.start()

    def vigilar():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=vigilar, daemon=True).start()
    time.sleep(LIMITE_S)
    os._exit(0)


if __name__ == "__main__":
    main()
