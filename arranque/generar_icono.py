#!/usr/bin/env python3
"""Dibuja arranque/icono.png (256 × 256 RGBA) sin dependencias externas.

Uso: python3 arranque/generar_icono.py [SALIDA]
"""

import math
import os
import struct
import sys
import zlib

LADO = 256


def rect_redondeado(px, py, cx, cy, ancho, alto, radio):
    # Distancia con signo: negativa dentro; da bordes suaves sin supermuestreo.
    qx = abs(px - cx) - (ancho / 2 - radio)
    qy = abs(py - cy) - (alto / 2 - radio)
    fuera = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return fuera + min(max(qx, qy), 0.0) - radio


def triangulo(px, py, a, b, c):
    def segmento(p, q):
        ex, ey = q[0] - p[0], q[1] - p[1]
        wx, wy = px - p[0], py - p[1]
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        dx, dy = wx - ex * t, wy - ey * t
        return dx * dx + dy * dy, ex * wy - ey * wx

    lados = [segmento(a, b), segmento(b, c), segmento(c, a)]
    d = min(l[0] for l in lados)
    cruces = [l[1] for l in lados]
    dentro = all(x >= 0 for x in cruces) or all(x <= 0 for x in cruces)
    return -math.sqrt(d) if dentro else math.sqrt(d)


def union_suave(a, b, k):
    # Une la cola al globo sin esquina visible en la juntura.
    h = max(k - abs(a - b), 0.0) / k
    return min(a, b) - h * h * k * 0.25


def cobertura(d):
    return max(0.0, min(1.0, 0.5 - d))


def mezclar(fondo, color, alfa):
    # Composición "sobre" con alfa no premultiplicado.
    fr, fg, fb, fa = fondo
    cr, cg, cb, ca = color
    ca *= alfa
    sa = ca + fa * (1 - ca)
    if sa <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    return (
        (cr * ca + fr * fa * (1 - ca)) / sa,
        (cg * ca + fg * fa * (1 - ca)) / sa,
        (cb * ca + fb * fa * (1 - ca)) / sa,
        sa,
    )


def hex_a_rgb(h):
    return tuple(int(h[i:i + 2], 16) / 255 for i in (1, 3, 5))


ARRIBA = hex_a_rgb("#8473f0")
ABAJO = hex_a_rgb("#5a47d8")
GLOBO = hex_a_rgb("#ffffff")
GLOBO_SOMBRA = hex_a_rgb("#e9e5ff")
PUNTO = hex_a_rgb("#6d5ae6")
SOMBRA = hex_a_rgb("#2a1d8f")


def globo(px, py, dx=0.0, dy=0.0):
    x, y = px - dx, py - dy
    cuerpo = rect_redondeado(x, y, 128, 118, 156, 116, 46)
    cola = triangulo(x, y, (72, 150), (112, 168), (64, 200))
    return union_suave(cuerpo, cola, 12)


def pixel(px, py):
    c = (0.0, 0.0, 0.0, 0.0)

    fondo = rect_redondeado(px, py, 128, 128, 240, 240, 56)
    a = cobertura(fondo)
    if a > 0:
        t = max(0.0, min(1.0, (py - 8) / 240))
        color = tuple(ARRIBA[i] * (1 - t) + ABAJO[i] * t for i in range(3))
        c = mezclar(c, color + (1.0,), a)

        # Sombra difusa bajo el globo, recortada al fondo para no salirse.
        s = globo(px, py, 0, 6)
        sombra = max(0.0, min(1.0, (10 - s) / 20)) ** 2 * 0.35
        c = mezclar(c, SOMBRA + (1.0,), sombra * a)

    g = globo(px, py)
    ag = cobertura(g)
    if ag > 0:
        # Un degradado leve da volumen sin recargar un icono tan pequeño en pantalla.
        t = max(0.0, min(1.0, (py - 60) / 140))
        color = tuple(GLOBO[i] * (1 - t) + GLOBO_SOMBRA[i] * t for i in range(3))
        c = mezclar(c, color + (1.0,), ag)

        for cx in (92, 128, 164):
            d = math.hypot(px - cx, py - 118) - 12
            c = mezclar(c, PUNTO + (1.0,), cobertura(d))

    return c


def png(ancho, alto, filas):
    def trozo(tipo, datos):
        cuerpo = tipo + datos
        return struct.pack(">I", len(datos)) + cuerpo + struct.pack(">I", zlib.crc32(cuerpo))

    crudo = b"".join(b"\x00" + f for f in filas)
    return (
        b"\x89PNG\r\n\x1a\n"
        + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 6, 0, 0, 0))
        + trozo(b"IDAT", zlib.compress(crudo, 9))
        + trozo(b"IEND", b"")
    )


def main():
    salida = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "icono.png")
    filas = []
    for y in range(LADO):
        fila = bytearray()
        for x in range(LADO):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            if a <= 0:
                fila += b"\x00\x00\x00\x00"
            else:
                fila += bytes(round(max(0.0, min(1.0, v)) * 255) for v in (r, g, b, a))
        filas.append(bytes(fila))
    with open(salida, "wb") as f:
        f.write(png(LADO, LADO, filas))


if __name__ == "__main__":
    main()
