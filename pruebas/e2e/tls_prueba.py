#!/usr/bin/env python3
"""Un terminador TLS de prueba: escucha en 127.0.0.1:PUERTO con un certificado y su clave y
pasa cada conexión, ya descifrada, a 127.0.0.1:DESTINO (la demo en claro). Cada saludo TLS que
falla se anota en el informe. Solo biblioteca estándar.

  tls_prueba.py --puerto N --destino N --certificado PEM --clave PEM --informe ARCHIVO
"""

import argparse
import socket
import ssl
import sys
import threading

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
from proxy_prueba import pasar  # noqa: E402


def atender(contexto, cliente, o, cerrojo):
    try:
        tls = contexto.wrap_socket(cliente, server_side=True)
    except (ssl.SSLError, OSError) as e:
        with cerrojo, open(o.informe, "a") as f:
            f.write("saludo fallido: %s\n" % e)
        cliente.close()
        return
    try:
        destino = socket.create_connection(("127.0.0.1", o.destino), timeout=10)
    except OSError:
        tls.close()
        return
    try:
        pasar(tls, destino)
    finally:
        destino.close()
        tls.close()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--puerto", type=int, required=True)
    p.add_argument("--destino", type=int, required=True)
    p.add_argument("--certificado", required=True)
    p.add_argument("--clave", required=True)
    p.add_argument("--informe", required=True)
    o = p.parse_args()
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(o.certificado, o.clave)
    escucha = socket.create_server(("127.0.0.1", o.puerto))
    print("escuchando en 127.0.0.1:%d" % o.puerto, flush=True)
    cerrojo = threading.Lock()
    while True:
        cliente, _ = escucha.accept()
        threading.Thread(target=atender, args=(contexto, cliente, o, cerrojo),
                         daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
