#!/usr/bin/env python3
"""Lo que cuesta una lista de descargas larga: `tinda` de verdad bajo su propio Xvfb (con
openbox), con el escritorio aislado de las pruebas e2e, y una página en http://localhost:5173/
que lo maneja todo con window.__TINDA__. Por cada N (100, 1000, 3000 por omisión) un
lanzamiento nuevo: la página llena la lista con N descargas pequeñas terminadas (en lotes),
luego hace M descargas más una tras otra y mide los ms de cada una (de pedirla a verla
"completada" en el evento). Con la lista llena, tres descargas lentas corren unos segundos: la
CPU del proceso web en ese rato es lo que cuesta el progreso. Al final limpia la lista y, tres
segundos después, mira cuánta memoria le queda al proceso web.

El proceso web es el WebKitWebProcess del árbol de tinda: CPU de /proc/<pid>/stat, PSS de
/proc/<pid>/smaps_rollup (muestreado cada 0,2 s; el pico es el de llenar y medir, contado
sobre el PSS con la lista vacía). La CPU del propio programa se lee igual: con las dos se ve
qué lado paga cada descarga y cuánto es espera. Varias --tinda ETIQUETA=RUTA se alternan y salen lado a lado.
No es una prueba: solo imprime la tabla.

Uso: python3 rendimiento/lista_descargas.py --tinda antes=/ruta/tinda --tinda despues=build/tinda
                                            [--n 100 --n 1000 --n 3000] [--m 30]
                                            [--progreso 8] [--json]
"""

import argparse
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(AQUI)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(RAIZ, "pruebas", "e2e"))
from arnes import PUERTO, Entorno, arbol_de_procesos, arrancar_openbox, esperar  # noqa: E402
sys.path.insert(0, os.path.join(RAIZ, "pruebas"))
import aislar  # noqa: E402
sys.path.insert(0, AQUI)
from huella import cpu_s, memoria_kib  # noqa: E402

PAGINA = """<!doctype html>
<html><head><meta charset="utf-8"><title>Lista</title></head>
<body><p id="estado">...</p>
<script>
(function () {
  "use strict";
  var C = @CONF@;
  var api = window.__TINDA__;
  var ultima = { lista: [] }, esperas = [], k = 0, recibidos = 0;
  // El manejador de la página es barato a propósito: lo medido es la entrega.
  api.listen("tinda:descargas", function (c) {
    ultima = c;
    recibidos++;
    ultimoEvento = performance.now();
    if (esperas.length)
      esperas = esperas.filter(function (w) { if (!w.c()) return true; w.ok(); return false; });
  });
  // Si el último evento se queda atrás (pasa si dos anuncios llegan en desorden), la lista se
  // pide cada segundo sin eventos; se cuenta cuántas veces hizo falta.
  var rescates = 0, ultimoEvento = 0;
  function hasta(c) {
    return new Promise(function (ok) {
      if (c()) return ok();
      var w = { c: c, ok: ok };
      esperas.push(w);
      var t = setInterval(function () {
        if (esperas.indexOf(w) < 0) return clearInterval(t);
        if (performance.now() - ultimoEvento < 1000) return;
        api.invoke("tinda_descargas_lista", {}).then(function (l) {
          if (esperas.indexOf(w) < 0) return;
          var antes = ultima;
          ultima = { lista: l, nueva: null };
          if (c()) { rescates++; esperas.splice(esperas.indexOf(w), 1); ok(); }
          else ultima = antes;
        });
      }, 1000);
    });
  }
  function pausa(ms) { return new Promise(function (ok) { setTimeout(ok, ms); }); }
  function marca(f, extra) {
    return fetch("/marca?f=" + f + (extra ? "&" + extra : "")).then(function (r) { return r.text(); });
  }
  // La lista va de la más nueva a la más vieja: las que se esperan están al principio.
  function fila(id) {
    var l = ultima.lista;
    for (var i = 0; i < l.length; i++) if (l[i].id === id) return l[i];
    return null;
  }
  function acabada(id) {
    var f = fila(id);
    return f && (f.estado === "completada" || f.estado === "fallida" || f.estado === "cancelada");
  }
  function iniciar(ruta) {
    k++;
    return api.invoke("tinda_descarga_iniciar", { url: location.origin + ruta + "?" + k,
      nombre: "b" + k + ".bin", archivo: "b" + k }).then(function (r) { return r.id; });
  }
  function lote(ruta, cuantas) {
    var ids = [];
    for (var i = 0; i < cuantas; i++) ids.push(iniciar(ruta));
    return Promise.all(ids).then(function (ids) {
      return hasta(function () { return ids.every(acabada); }).then(function () { return ids; });
    });
  }
  async function correr() {
    await pausa(500);
    await marca("vacio");
    for (var hechas = 0; hechas < C.n; hechas += C.lote)
      await lote("/pequeno", Math.min(C.lote, C.n - hechas));
    await marca("lleno");
    var t0 = performance.now(), r0 = recibidos;
    for (var i = 0; i < C.m; i++) await lote("/pequeno", 1);
    await marca("medida", "ms=" + (performance.now() - t0) / C.m +
                "&eventos=" + (recibidos - r0) / C.m);
    if (C.lentas) {
      var ids = [];
      for (var j = 0; j < C.lentas; j++) ids.push(iniciar("/lento"));
      ids = await Promise.all(ids);
      await hasta(function () {
        return ids.every(function (id) { var f = fila(id); return f && f.recibidos > 0; });
      });
      await marca("progreso_inicio");
      await pausa(C.progreso * 1000);
      await marca("progreso_fin");
      for (var x = 0; x < ids.length; x++) await api.invoke("tinda_descarga_cancelar", { id: ids[x] });
      await hasta(function () { return ids.every(acabada); });
    }
    var fallidas = ultima.lista.filter(function (f) { return f.estado === "fallida"; }).length;
    await api.invoke("tinda_descargas_limpiar", {});
    await hasta(function () { return ultima.lista.length === 0; });
    await pausa(3000);
    await marca("limpio");
    await marca("fin", "fallidas=" + fallidas + "&rescates=" + rescates);
  }
  addEventListener("load", function () {
    correr().catch(function (e) { marca("error", "e=" + encodeURIComponent(String(e))); });
  });
})();
</script></body></html>
"""


def procesos_web(raiz):
    return [pid for pid, nombre in arbol_de_procesos(raiz).items()
            if nombre.startswith("WebKitWebProces")]


def pss_mib(pids):
    return sum((memoria_kib(pid) or (0, 0))[0] for pid in pids) / 1024.0


class Corrida:
    """Lo que la página marca (instante, CPU y PSS del proceso web) y el muestreo del PSS."""

    def __init__(self, conf):
        self.conf = conf
        self.raiz = None
        self.marcas = {}
        self.muestras = []
        self.cerrojo = threading.Lock()
        self.fin = threading.Event()

    def marcar(self, nombre, extra):
        pids = procesos_web(self.raiz) if self.raiz else []
        with self.cerrojo:
            self.marcas[nombre] = dict(extra, t=time.monotonic(), cpu=cpu_s(pids),
                                       cpu_ui=cpu_s([self.raiz] if self.raiz else []),
                                       pss=pss_mib(pids))
        if nombre in ("fin", "error"):
            self.fin.set()

    def muestrear(self):
        while not self.fin.wait(0.2):
            if self.raiz:
                pss = pss_mib(procesos_web(self.raiz))
                with self.cerrojo:
                    self.muestras.append((time.monotonic(), pss))

    def pico(self, desde, hasta):
        t0, t1 = self.marcas[desde]["t"], self.marcas[hasta]["t"]
        return max([p for t, p in self.muestras if t0 <= t <= t1] +
                   [self.marcas[desde]["pss"], self.marcas[hasta]["pss"]])


def crear_servidor(corrida_actual):
    class Manejador(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def responder(self, cuerpo, tipo="text/plain", cabeceras=()):
            self.send_response(200)
            self.send_header("Content-Type", tipo)
            self.send_header("Content-Length", str(len(cuerpo)))
            self.send_header("Cache-Control", "no-store")
            for c in cabeceras:
                self.send_header(*c)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(cuerpo)

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            partes = urllib.parse.urlsplit(self.path)
            corrida = corrida_actual[0]
            if partes.path == "/":
                pagina = PAGINA.replace("@CONF@", json.dumps(corrida.conf))
                self.responder(pagina.encode(), "text/html; charset=utf-8")
            elif partes.path == "/pequeno":
                self.responder(b"x" * 1024, "application/octet-stream")
            elif partes.path == "/lento":
                self.lento()
            elif partes.path == "/marca":
                q = dict(urllib.parse.parse_qsl(partes.query))
                corrida.marcar(q.pop("f", "?"), q)
                self.responder(b"ok")
            else:
                self.send_error(404)

        def lento(self):
            # 4 KiB cada 50 ms, unos 40 s: la cancela la página antes.
            trozos = 800
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(4096 * trozos))
            self.end_headers()
            try:
                for _ in range(trozos):
                    self.wfile.write(b"y" * 4096)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass

    class Servidor(http.server.ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    class Servidor6(Servidor):
        address_family = socket.AF_INET6

    servidores = [Servidor(("127.0.0.1", PUERTO), Manejador)]
    try:
        servidores.append(Servidor6(("::1", PUERTO), Manejador))
    except OSError:
        pass  # sin IPv6 basta con IPv4
    for s in servidores:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    return servidores


def lanzar(opciones, etiqueta, ruta, n, corrida_actual):
    conf = {"n": n, "m": opciones.m, "lote": 25, "lentas": 3 if n == max(opciones.n) else 0,
            "progreso": opciones.progreso}
    corrida = Corrida(conf)
    corrida_actual[0] = corrida
    e = Entorno("lista-%s-%d" % (etiqueta, n), opciones)
    try:
        registro = open(e.registro_tinda, "w")
        e.tinda = subprocess.Popen([ruta], stdout=registro, stderr=subprocess.STDOUT, env=e.env,
                                   cwd=e.env["HOME"])
        registro.close()
        corrida.raiz = e.tinda.pid
        hilo = threading.Thread(target=corrida.muestrear, daemon=True)
        hilo.start()
        esperar(lambda: corrida.fin.is_set() or e.tinda.poll() is not None, 1800,
                "la página de la lista termina (%s, N=%d)" % (etiqueta, n))
        corrida.fin.set()
        hilo.join()
        if "error" in corrida.marcas or "fin" not in corrida.marcas:
            raise RuntimeError("%s, N=%d: %r\n%s" % (etiqueta, n, corrida.marcas,
                                                    e.registro()[-3000:]))
        e.terminar_tinda()
    finally:
        e.cerrar()
    m = corrida.marcas
    r = {"tinda": etiqueta, "n": n, "m": opciones.m,
         "llenar_s": m["lleno"]["t"] - m["vacio"]["t"],
         "cpu_web_llenar_s": m["lleno"]["cpu"] - m["vacio"]["cpu"],
         "ms_descarga": float(m["medida"]["ms"]),
         "eventos_descarga": float(m["medida"]["eventos"]),
         "cpu_web_medida_s": m["medida"]["cpu"] - m["lleno"]["cpu"],
         "cpu_ui_llenar_s": m["lleno"]["cpu_ui"] - m["vacio"]["cpu_ui"],
         "cpu_ui_medida_s": m["medida"]["cpu_ui"] - m["lleno"]["cpu_ui"],
         "pss_vacia": m["vacio"]["pss"],
         "pss_pico": corrida.pico("vacio", "medida"),
         "pss_limpia": m["limpio"]["pss"],
         "fallidas": int(m["fin"].get("fallidas", 0)),
         "rescates": int(m["fin"].get("rescates", 0))}
    r["pss_pico_sobre_vacia"] = r["pss_pico"] - r["pss_vacia"]
    if "progreso_inicio" in m:
        a, b = m["progreso_inicio"], m["progreso_fin"]
        r["cpu_web_progreso_pct"] = 100.0 * (b["cpu"] - a["cpu"]) / (b["t"] - a["t"])
        r["cpu_ui_progreso_pct"] = 100.0 * (b["cpu_ui"] - a["cpu_ui"]) / (b["t"] - a["t"])
        r["pss_progreso_delta"] = b["pss"] - a["pss"]
    return r


def imprimir(resultados):
    print("%-10s %6s %9s %10s %9s %10s %9s %9s %7s %9s %9s %9s %9s %9s %8s %8s"
          % ("tinda", "N", "llenar s", "CPU web s", "CPU UI s", "ms/desc.", "web ms", "UI ms",
             "anunc.", "PSS vac.", "PSS pico", "pico-vac.", "limpia", "progr. %", "fallidas",
             "rescates"))
    for r in resultados:
        m = r["m"]
        progreso = ("%8.1f%%" % r["cpu_web_progreso_pct"]) if "cpu_web_progreso_pct" in r else ""
        print("%-10s %6d %9.1f %10.2f %9.2f %10.2f %9.2f %9.2f %7.2f %9.0f %9.0f %9.0f %9.0f %9s "
              "%8d %8d"
              % (r["tinda"], r["n"], r["llenar_s"], r["cpu_web_llenar_s"], r["cpu_ui_llenar_s"],
                 r["ms_descarga"], 1000 * r["cpu_web_medida_s"] / m,
                 1000 * r["cpu_ui_medida_s"] / m, r["eventos_descarga"], r["pss_vacia"],
                 r["pss_pico"], r["pss_pico_sobre_vacia"], r["pss_limpia"], progreso,
                 r["fallidas"], r["rescates"]))
    print("(CPU web s / CPU UI s: la del proceso web y la del programa al llenar la lista; "
          "ms/desc.: media de las M descargas con la lista llena, y la CPU de cada proceso por "
          "descarga en ese rato (web ms, UI ms); anunc.: anuncios de la lista que recibe la página "
          "por descarga; PSS en MiB del proceso web: con la lista vacía, pico al llenar y medir, y "
          "3 s después de limpiarla; progr. %: CPU del proceso web con 3 descargas lentas en curso "
          "sobre la lista llena, en % de un núcleo; rescates: veces que el último evento se quedó "
          "atrás y la página tuvo que pedir la lista)")


def main():
    aislar.volver_a_correr_en_red_propia("TINDA_LISTA_DENTRO")
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tinda", action="append", required=True, metavar="[ETIQUETA=]RUTA")
    p.add_argument("--n", type=int, action="append", help="registros en la lista")
    p.add_argument("--m", type=int, default=30, help="descargas medidas con la lista llena")
    p.add_argument("--progreso", type=float, default=8.0,
                   help="segundos de progreso medidos con la lista más larga")
    p.add_argument("--json", action="store_true")
    opciones = p.parse_args()
    opciones.n = opciones.n or [100, 1000, 3000]
    opciones.demo = os.path.join(RAIZ, "demo")
    programas = []
    for t in opciones.tinda:
        etiqueta, _, ruta = t.rpartition("=")
        programas.append((etiqueta or os.path.basename(os.path.dirname(os.path.abspath(ruta))),
                          os.path.abspath(ruta)))

    xvfb, pantalla = aislar.arrancar_x()
    os.environ["DISPLAY"] = pantalla
    openbox = arrancar_openbox()
    corrida_actual = [None]
    servidores = crear_servidor(corrida_actual)
    resultados = []
    try:
        for n in opciones.n:
            for etiqueta, ruta in programas:  # alternados: la carga de la máquina se reparte
                resultados.append(lanzar(opciones, etiqueta, ruta, n, corrida_actual))
                print(json.dumps(resultados[-1]), file=sys.stderr, flush=True)
    finally:
        for s in servidores:
            s.shutdown()
        openbox.terminate()
        openbox.wait()
        xvfb.terminate()
        xvfb.wait()
    if opciones.json:
        print(json.dumps(resultados, indent=1))
    else:
        imprimir(resultados)


if __name__ == "__main__":
    main()
