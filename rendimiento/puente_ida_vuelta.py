#!/usr/bin/env python3
"""Ida y vuelta del puente de la página: `tinda` de verdad bajo su propio Xvfb, contra la web
de demostración en http://localhost:5173/; la página llama a tinda_version una y otra vez
(guion "banco" de demo/puente.js), mide cada llamada con performance.now() y manda el resumen
al servidor de la demo. No es una prueba: solo imprime las cifras.

Uso: python3 rendimiento/puente_ida_vuelta.py --tinda build/tinda [--n 10000]
                                             [--calentamiento 200] [--json]
"""

import argparse
import json
import os
import sys

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(AQUI)
sys.dont_write_bytecode = True
# El entorno aislado de las pruebas e2e (HOME y XDG temporales, bus propio, servidor de la
# demo con su cola de guiones) sirve tal cual: mismas condiciones que las pruebas.
sys.path.insert(0, os.path.join(RAIZ, "pruebas", "e2e"))
from arnes import ORIGEN, EntornoGuiones, esperar_carga  # noqa: E402
sys.path.insert(0, os.path.join(RAIZ, "pruebas"))
from aislar import arrancar_x  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tinda", required=True)
    p.add_argument("--demo", default=os.path.join(RAIZ, "demo"))
    p.add_argument("--n", type=int, default=10000, help="llamadas medidas")
    p.add_argument("--calentamiento", type=int, default=200, help="llamadas previas sin medir")
    p.add_argument("--json", action="store_true", help="imprimir el informe tal cual")
    opciones = p.parse_args()
    opciones.tinda = os.path.abspath(opciones.tinda)
    opciones.demo = os.path.abspath(opciones.demo)

    xvfb, pantalla = arrancar_x()
    os.environ["DISPLAY"] = pantalla
    e = None
    try:
        e = EntornoGuiones("banco", opciones)
        e.servidor_demo()
        e.arrancar_tinda()
        esperar_carga(e.informe, ORIGEN, plazo=60)
        informes = e.guion("banco", plazo=1800, n=opciones.n,
                           calentamiento=opciones.calentamiento)
        banco = next(i for i in informes if i.get("evento") == "banco")
        e.terminar_tinda()
    finally:
        if e is not None:
            e.cerrar()
        xvfb.terminate()
        xvfb.wait()

    if opciones.json:
        print(json.dumps(banco, indent=2, ensure_ascii=False))
        return 0
    print("tinda_version, ida y vuelta desde la página (%d llamadas tras %d de calentamiento)"
          % (banco["n"], banco["calentamiento"]))
    print("  mediana          %8.1f µs" % (banco["mediana_ms"] * 1000))
    print("  p99              %8.1f µs" % (banco["p99_ms"] * 1000))
    print("  mínimo / máximo  %8.1f / %.1f µs" % (banco["min_ms"] * 1000, banco["max_ms"] * 1000))
    print("  media (total/n)  %8.1f µs" % (banco["media_ms"] * 1000))
    print("  llamadas por s   %8.0f" % banco["por_segundo"])
    print("  total            %8.0f ms" % banco["total_ms"])
    print("  reloj de la página: resolución %.1f µs" % (banco["resolucion_ms"] * 1000))
    # Con un reloj grosero la mediana y el p99 son escalones; el reparto da la forma.
    cubos = sorted(banco["reparto_ms"], key=lambda c: int(c.rstrip("+")))
    print("  reparto: " + ", ".join("%s ms %.1f%%" % (c, 100.0 * banco["reparto_ms"][c] / banco["n"])
                                    for c in cubos))
    return 0


if __name__ == "__main__":
    sys.exit(main())
