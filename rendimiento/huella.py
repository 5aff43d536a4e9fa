#!/usr/bin/env python3
"""Huella de memoria y tiempo hasta la web: `tinda` frente a surf (el navegador mínimo de
WebKitGTK) sobre la misma página local de 200 mensajes, en un solo Xvfb (1440x900, con
openbox) con su bus de sesión privado. Lanza uno y otro alternando, N veces cada uno, cada vez con HOME y carpetas
XDG nuevas. Mide el tiempo desde el lanzamiento hasta el `load` de la página (tinda pasa por
su página de arranque, como siempre) y, unos segundos después, el PSS de cada proceso de su
árbol (UI, web, red). Imprime medianas y las razones tinda/surf. No es una prueba.

Dos escritorios, alternados también (--entorno elige uno):
- "justo": el escritorio aislado de las pruebas sin las fuentes en sus copias de XDG_DATA_DIRS.
  fontconfig lee /usr/share/fonts por su ruta de siempre, con la caché del sistema, como en el
  escritorio de un usuario. Es el que vale para comparar los dos programas.
- "aislado": el de las pruebas tal cual. Sus XDG_DATA_DIRS son copias de las de la máquina
  en una ruta nueva; fontconfig (`<dir prefix="xdg">fonts</dir>`) encuentra ahí las mismas
  fuentes otra vez, sin caché para esa ruta (la del sistema va por ruta) y con XDG_CACHE_HOME
  vacío: cada lanzamiento vuelve a leer todas las fuentes antes de pintar texto. Medido aquí
  (2 núcleos con otras compilaciones en marcha, 5 lanzamientos, medianas): la navegación de
  surf empieza a 1.59 s en vez de 0.88 s, porque su hilo de la UI espera a esa lectura antes
  de cargar; tinda la solapa en parte con su preparación (1.12 s frente a 0.91 s). Con él,
  la razón tinda/surf sale mejor de lo que es (0.71 frente a 1.04).

Uso: python3 rendimiento/huella.py --tinda build/tinda [--surf surf] [--veces 5]
                                   [--espera 5] [--solo tinda|surf] [--json] [--conservar]
                                   [--entorno justo|aislado|ambos]
                                   [--variante VAR=VALOR[,VAR=VALOR]] [--otro NOMBRE=RUTA]
                                   [-- VARIABLE=VALOR ...]

Las VARIABLE=VALOR tras `--` se ponen en el entorno de tinda (no en el de surf). Cada
--variante añade otro tinda con esas variables, alternado con los demás: sirve para medir una
palanca sola, p. ej. `--variante TINDA_ACELERACION=1`. Cada --otro añade otro ejecutable de
tinda (p. ej. el de main, para comparar antes y después), también alternado. Corre en su propia
red (como root, unshare -n) para poder servir el origen en el puerto 5173 sin chocar con nadie.

Fases: tinda se lanza con TINDA_TRAZA_ARRANQUE, que escribe una línea "[traza] HORA FASE" por
fase del arranque (preparación, página de arranque, su comprobación, el salto a la web); la
tabla da la mediana de cada una desde el lanzamiento, junto con cuándo nació cada proceso web
del árbol (muestreado cada 0,1 s mientras se espera el load: resolución de 10 ms)."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(AQUI)
sys.dont_write_bytecode = True
# El escritorio aislado de las pruebas e2e (bus propio, HOME y XDG temporales, la demo en el
# origen compilado por defecto) sirve tal cual: tinda llega a la página por su arranque normal.
sys.path.insert(0, os.path.join(RAIZ, "pruebas", "e2e"))
from arnes import (ORIGEN, Entorno, arbol_de_procesos, arrancar_openbox, cargas,  # noqa: E402
                   esperar)
sys.path.insert(0, os.path.join(RAIZ, "pruebas"))
import aislar  # noqa: E402

MENSAJES = 200
# Los procesos de WebKit por su ejecutable; el resto del árbol salvo la raíz va a "otros"
# (bwrap y xdg-dbus-proxy del aislamiento de WebKit, si los hay).
PAPELES = (("WebKitWebProcess", "web"), ("WebKitNetworkProcess", "red"),
           ("WebKitGPUProcess", "gpu"))
COLUMNAS = ("ui", "web", "red", "otros")
ENTORNOS = ("justo", "aislado")

AUTORES = ("Ana Ruiz", "Carlos Méndez", "Lucía Prieto", "Marta Gil")
FRASES = (
    "¿Nos vemos a las cinco?",
    "Subo los bocetos nuevos en un rato, a ver qué os parecen.",
    "Perfecto, gracias.",
    "La reunión pasa al jueves a las diez; quien no pueda, que lo diga hoy y buscamos otro hueco.",
    "Te mando el enlace luego.",
    "He revisado el documento: el segundo apartado se puede recortar bastante sin perder nada "
    "importante, y las cifras del final habría que comprobarlas otra vez con el equipo.",
    "¡Genial!",
    "¿Alguien tiene el número de la sala?",
)


def pagina(n):
    """Una conversación de n mensajes, estática salvo el informe del `load`."""
    filas = []
    for i in range(n):
        autor = AUTORES[i % len(AUTORES)]
        propio = i % 3 == 1
        filas.append(
            '<div class="msg%s"><span class="av" style="--h:%d">%s</span><div class="bur">'
            '<b>%s</b><p>%s</p><time>%02d:%02d</time></div></div>'
            % (" propio" if propio else "", (i * 47) % 360,
               "".join(p[0] for p in autor.split()), autor, FRASES[(i * 7) % len(FRASES)],
               9 + i // 60, i % 60))
    return """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Conversación</title>
<style>
body{margin:0;font:14px/1.4 system-ui,sans-serif;background:#f4f4f7;color:#1d1d22}
header{position:sticky;top:0;padding:10px 16px;background:#fff;border-bottom:1px solid #ddd}
main{max-width:760px;margin:0 auto;padding:12px}
.msg{display:flex;gap:8px;margin:6px 0;align-items:flex-end}
.msg.propio{flex-direction:row-reverse}
.av{flex:none;width:32px;height:32px;border-radius:50%%;display:grid;place-items:center;
  color:#fff;font-size:12px;background:hsl(var(--h),55%%,50%%)}
.bur{max-width:70%%;background:#fff;border-radius:12px;padding:6px 10px;
  box-shadow:0 1px 2px rgba(0,0,0,.12)}
.propio .bur{background:#e4dcff}
.bur p{margin:2px 0}
time{font-size:11px;color:#888}
</style></head>
<body><header><b>Equipo</b></header><main>
%s
</main>
<script>
addEventListener("load", function () {
  var t = Date.now();
  fetch("/__informe", {method: "POST", headers: {"Content-Type": "application/json"},
    body: JSON.stringify({evento: "carga", pagina: location.href, t: t,
                          inicio: performance.timeOrigin})});
});
</script>
</body></html>
""" % "\n".join(filas)


def arbol(raiz):
    """Los pid vivos del árbol de procesos de `raiz`, ella incluida."""
    return list(arbol_de_procesos(raiz))


def nombre_de(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        try:
            with open("/proc/%d/comm" % pid) as f:
                return f.read().strip()
        except OSError:
            return None


def cpu_s(pids):
    """CPU (usuario + sistema) gastada hasta ahora por esos procesos, en segundos."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                campos = f.read().rsplit(")", 1)[1].split()
            total += int(campos[11]) + int(campos[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def memoria_kib(pid):
    """(PSS, privada) en KiB. El PSS reparte las páginas compartidas entre quienes las usan,
    también procesos ajenos a la medida; la privada (USS) no depende de ellos."""
    campos = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for linea in f:
                partes = linea.split()
                if len(partes) == 3 and partes[2] == "kB":
                    campos[partes[0].rstrip(":")] = int(partes[1])
    except OSError:
        return None
    if "Pss" not in campos:
        return None
    return campos["Pss"], campos.get("Private_Clean", 0) + campos.get("Private_Dirty", 0)


def papel(pid, raiz, nombre):
    if pid == raiz:
        return "ui"
    for ejecutable, p in PAPELES:
        # comm corta a 15 caracteres: WebKitWebProces, WebKitNetworkPr.
        if nombre and (nombre == ejecutable or ejecutable.startswith(nombre) and len(nombre) >= 15):
            return p
    return "otros"


def medir_arbol(raiz):
    procesos = []
    for pid in arbol(raiz):
        nombre = nombre_de(pid)
        kib = memoria_kib(pid)
        if kib is None:
            continue  # terminó entre medias
        procesos.append({"pid": pid, "nombre": nombre, "papel": papel(pid, raiz, nombre),
                         "pss_kib": kib[0], "privada_kib": kib[1]})
    return procesos


def parar_arbol(proceso, plazo=15):
    """SIGTERM a la raíz; lo que quede del árbol (lo lanzamos nosotros) se mata por su pid."""
    pids = arbol(proceso.pid)
    if proceso.poll() is None:
        proceso.terminate()
        try:
            proceso.wait(plazo)
        except subprocess.TimeoutExpired:
            proceso.kill()
            proceso.wait()
    fin = time.monotonic() + plazo
    vivos = pids
    while vivos and time.monotonic() < fin:
        vivos = [p for p in vivos if os.path.exists("/proc/%d" % p) and not zombi(p)]
        time.sleep(0.05)
    for p in vivos:
        try:
            os.kill(p, 9)
        except OSError:
            pass


def zombi(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class Sesion(Entorno):
    """El bus privado y la demo en el origen, con la página de la prueba en su raíz."""

    def __init__(self, opciones):
        super().__init__("huella", opciones)
        self.raiz_web = os.path.join(self.dir, "web")
        os.makedirs(self.raiz_web)
        with open(os.path.join(self.raiz_web, "index.html"), "w", encoding="utf-8") as f:
            f.write(pagina(opciones.mensajes))
        self.servidor_demo(raiz=self.raiz_web)
        self.lanzamientos = 0
        # Con --conservar, fuera de la carpeta de la sesión, que se borra al cerrar.
        self.carpeta_lanzamientos = (tempfile.mkdtemp(prefix="tinda-huella-")
                                     if opciones.conservar else self.dir)

    def entorno_nuevo(self, entorno):
        """HOME y XDG vacíos para un lanzamiento, con el bus y la pantalla de la sesión."""
        self.lanzamientos += 1
        carpeta = os.path.join(self.carpeta_lanzamientos, "%d" % self.lanzamientos)
        env = aislar.entorno_hermetico(carpeta, self.env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        if entorno == "justo":
            # Las fuentes, solo por la ruta que fontconfig ya conoce (ver el docstring).
            for datos in env["XDG_DATA_DIRS"].split(":"):
                fuentes = os.path.join(datos, "fonts")
                if os.path.islink(fuentes):
                    os.unlink(fuentes)
        return carpeta, env

    def lanzar(self, programa, orden, extra, opciones, entorno):
        carpeta, env = self.entorno_nuevo(entorno)
        env.update(extra)
        ya = len(cargas(self.informe, ORIGEN))
        registro = open(os.path.join(carpeta, "salida.log"), "w")
        t0 = time.time()
        p = subprocess.Popen(orden, stdout=registro, stderr=subprocess.STDOUT, env=env,
                             cwd=env["HOME"])
        registro.close()
        nacidos = {}  # pid de un proceso web o de red -> (papel, nacimiento en ticks)
        raiz = nacimiento(p.pid)

        def cargado():
            for pid, nombre in arbol_de_procesos(p.pid).items():
                quien = papel(pid, p.pid, nombre) if pid not in nacidos else None
                if quien in ("web", "red"):
                    nacidos[pid] = (quien, nacimiento(pid))
            return cargas(self.informe, ORIGEN)[ya:] or p.poll() is not None

        try:
            carga = esperar(cargado, 60, "el load de la página con %s" % programa)
            if not isinstance(carga, list):
                raise RuntimeError("%s terminó (estado %s) antes del load:\n%s"
                                   % (programa, p.returncode, leer(registro.name)))
            segundos = carga[0]["t"] / 1000.0 - t0
            # Cuándo empezó la navegación a la página: lo de antes es del programa (arranque,
            # y en tinda su página de arranque), lo de después es de la página.
            navegacion = carga[0]["inicio"] / 1000.0 - t0
            en_carga = {pid: nombre_de(pid) for pid in arbol(p.pid)}
            cpu_en_carga = cpu_s(en_carga)
            time.sleep(opciones.espera)  # la huella se mide así, a un tiempo fijo tras el load
            procesos = medir_arbol(p.pid)
            # Lo que gastó en reposo tras el load (los que murieron entre medias no cuentan).
            cpu_reposo = max(0.0, cpu_s(en_carga) - cpu_en_carga)
            # Lo que estaba en el load y ya no está: un proceso que murió (o se cambió).
            idos = sorted(n or "?" for pid, n in en_carga.items()
                          if pid not in {x["pid"] for x in procesos})
            vivo = p.poll() is None
        finally:
            parar_arbol(p)
        if not vivo:
            raise RuntimeError("%s terminó antes de medir (estado %s):\n%s"
                               % (programa, p.returncode, leer(registro.name)))
        fases = trazas(registro.name, t0)
        if raiz is not None:
            # Relativos al exec de la raíz, que es t0 con la resolución de los ticks.
            hz = os.sysconf("SC_CLK_TCK")
            cuantos = {}
            for quien, t in sorted(nacidos.values(), key=lambda x: x[1] or 0):
                if t is not None:
                    cuantos[quien] = cuantos.get(quien, 0) + 1
                    fases["proceso %s %d nace" % (quien, cuantos[quien])] = (t - raiz) / hz
        fases["load"] = segundos
        resultado = {"programa": programa, "entorno": entorno, "carga_s": segundos,
                     "navegacion_s": navegacion, "procesos": procesos, "fases": fases,
                     "idos": idos, "cpu_reposo_s": cpu_reposo}
        for c in COLUMNAS:
            resultado[c] = sum(x["pss_kib"] for x in procesos if x["papel"] == c) / 1024.0
        resultado["total"] = sum(x["pss_kib"] for x in procesos) / 1024.0
        resultado["privada"] = sum(x["privada_kib"] for x in procesos) / 1024.0
        if not opciones.conservar:
            shutil.rmtree(carpeta, ignore_errors=True)
        return resultado


def nacimiento(pid):
    """Cuándo nació el proceso, en ticks desde el arranque de la máquina (None si ya no está)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def trazas(ruta, t0):
    """{fase: segundos desde t0} de las líneas "[traza] HORA FASE"; la primera de cada fase."""
    fases = {}
    try:
        with open(ruta, errors="replace") as f:
            for linea in f:
                if linea.startswith("[traza] "):
                    partes = linea[8:].rstrip("\n").split(" ", 1)
                    if len(partes) == 2:
                        fases.setdefault(partes[1], float(partes[0]) - t0)
    except (OSError, ValueError):
        pass
    return fases


def leer(ruta):
    with open(ruta, errors="replace") as f:
        return f.read()[-3000:]


def mediana(valores):
    return statistics.median(valores) if valores else float("nan")


def resumen(corridas):
    r = {"n": len(corridas), "carga_s": mediana([c["carga_s"] for c in corridas]),
         "navegacion_s": mediana([c["navegacion_s"] for c in corridas]),
         "cpu_reposo_s": mediana([c["cpu_reposo_s"] for c in corridas])}
    for c in COLUMNAS + ("total", "privada"):
        r[c] = mediana([x[c] for x in corridas])
    r["procesos"] = sorted({len(c["procesos"]) for c in corridas})
    nombres = {f for c in corridas for f in c["fases"]}
    r["fases"] = {f: mediana([c["fases"][f] for c in corridas if f in c["fases"]])
                  for f in nombres}
    return r


def fila(nombre, r):
    print("%-24s %9.3f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f  %s"
          % (nombre, r["carga_s"], r["total"], r["ui"], r["web"], r["red"], r["otros"],
             r["privada"], ",".join(map(str, r["procesos"]))))


def razon(nombre, a, b):
    print("%-24s %9.2f %9.2f %9.2f %9.2f %9.2f %9s %9.2f"
          % (nombre, a["carga_s"] / b["carga_s"], a["total"] / b["total"], a["ui"] / b["ui"],
             a["web"] / b["web"], a["red"] / b["red"], "", a["privada"] / b["privada"]))


def imprimir(por_entorno, corridas, opciones):
    print("Página de %d mensajes en %s, %d lanzamientos de cada uno, PSS a %g s del load"
          % (opciones.mensajes, ORIGEN, opciones.veces, opciones.espera))
    if opciones.extra:
        print("Entorno de tinda: " + " ".join(opciones.extra))
    for entorno, res in por_entorno.items():
        print()
        print("Escritorio %s:" % entorno)
        imprimir_entorno(res, opciones)
    print()
    print("Cada lanzamiento:")
    for c in corridas:
        print("  %-8s %-22s navegación %.3f s  load %.3f s  total %6.1f MiB  %s%s"
              % (c["entorno"], c["programa"], c["navegacion_s"], c["carga_s"], c["total"],
                 " ".join("%s=%.1f" % (x["nombre"], x["pss_kib"] / 1024.0)
                          for x in c["procesos"]),
                 "  (ya no están: %s)" % ", ".join(c["idos"]) if c["idos"] else ""))


def imprimir_entorno(res, opciones):
    print("%-24s %9s %9s %9s %9s %9s %9s %9s  %s" % ("", "load (s)", "total", "UI", "web", "red",
                                                      "otros", "privada", "procesos"))
    for prog, r in res.items():
        fila(prog, r)
    for prog, r in res.items():
        if prog != "surf" and "surf" in res:
            razon("%s/surf" % prog, r, res["surf"])
        if prog not in ("surf", "tinda") and "tinda" in res:
            razon("%s/tinda" % prog, r, res["tinda"])
    print("(medianas; PSS en MiB, total = PSS del árbol; privada = USS del árbol, sin lo "
          "compartido)")
    print("Hasta la navegación a la página (performance.timeOrigin), medianas: " +
          ", ".join("%s %.3f s" % (prog, r["navegacion_s"]) for prog, r in res.items()))
    print("CPU del árbol en los %g s tras el load, medianas: " % opciones.espera +
          ", ".join("%s %.2f s" % (prog, r["cpu_reposo_s"]) for prog, r in res.items()))
    imprimir_fases(res)


def imprimir_fases(res):
    """Las fases en el orden en que pasan (por la mediana del primero que las tiene)."""
    nombres = {}
    for r in res.values():
        for fase, t in r["fases"].items():
            nombres.setdefault(fase, t)
    if not nombres:
        return
    progs = list(res)
    print("Fases desde el lanzamiento (s, medianas de los lanzamientos que las tienen):")
    print("  %-30s" % "" + "".join(" %16s" % p[:16] for p in progs))
    for fase in sorted(nombres, key=nombres.get):
        print("  %-30s" % fase[:30] + "".join(
            " %16s" % ("%.3f" % res[p]["fases"][fase] if fase in res[p]["fases"] else "")
            for p in progs))


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    # En su propia red (el puerto 5173 es de cada una), como las pruebas e2e.
    aislar.volver_a_correr_en_red_propia("TINDA_HUELLA_DENTRO")

    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tinda", required=True)
    p.add_argument("--surf", default="surf")
    p.add_argument("--demo", default=os.path.join(RAIZ, "demo"))
    p.add_argument("--veces", type=int, default=5, help="lanzamientos de cada programa")
    p.add_argument("--espera", type=float, default=5.0, help="segundos tras el load")
    p.add_argument("--mensajes", type=int, default=MENSAJES)
    p.add_argument("--solo", choices=("tinda", "surf"), help="lanzar solo uno de los dos")
    p.add_argument("--entorno", choices=ENTORNOS + ("ambos",), default="ambos",
                   help="el escritorio de cada lanzamiento (ver arriba); ambos, alternados")
    p.add_argument("--variante", action="append", default=[], metavar="VAR=VALOR[,VAR=VALOR]",
                   help="otro tinda más, con esas variables, alternado con los demás")
    p.add_argument("--otro", action="append", default=[], metavar="NOMBRE=RUTA",
                   help="otro ejecutable de tinda, alternado con los demás")
    p.add_argument("--conservar", action="store_true",
                   help="no borrar las carpetas de cada lanzamiento (se dice dónde quedan)")
    p.add_argument("--json", action="store_true", help="imprimir todo en JSON")
    opciones = p.parse_args(argv)
    opciones.tinda = os.path.abspath(opciones.tinda)
    opciones.demo = os.path.abspath(opciones.demo)
    opciones.surf = shutil.which(opciones.surf) or opciones.surf
    opciones.extra = extra
    variables = dict(v.split("=", 1) for v in extra)
    # Las marcas de las fases; sin la variable el programa no escribe ninguna.
    variables.setdefault("TINDA_TRAZA_ARRANQUE", "1")

    xvfb, pantalla = aislar.arrancar_x()
    os.environ["DISPLAY"] = pantalla
    # Con gestor de ventanas, como un escritorio: sin él, GTK espera en vano (medio segundo) a
    # que alguien conteste al mapear una ventana con decoración del servidor, la de surf.
    openbox = arrancar_openbox()
    sesion = None
    corridas = []
    try:
        sesion = Sesion(opciones)
        programas = [("tinda", [opciones.tinda], variables)]
        for v in opciones.variante:
            programas.append(("tinda " + v, [opciones.tinda],
                              dict(variables, **dict(x.split("=", 1) for x in v.split(",")))))
        for o in opciones.otro:
            nombre, ruta = o.split("=", 1)
            programas.append(("tinda " + nombre, [os.path.abspath(ruta)], variables))
        programas.append(("surf", [opciones.surf, ORIGEN], {}))
        if opciones.solo == "tinda":
            programas = [x for x in programas if x[0] != "surf"]
        elif opciones.solo == "surf":
            programas = [x for x in programas if x[0] == "surf"]
        entornos = ENTORNOS if opciones.entorno == "ambos" else (opciones.entorno,)
        for _ in range(opciones.veces):
            # Alternados: la carga de la máquina se reparte.
            for entorno in entornos:
                for nombre, orden, env in programas:
                    corridas.append(sesion.lanzar(nombre, orden, env, opciones, entorno))
                    c = corridas[-1]
                    print("%s, %s: load %.3f s, %.1f MiB en %d procesos%s"
                          % (entorno, nombre, c["carga_s"], c["total"], len(c["procesos"]),
                             "; ya no están: " + ", ".join(c["idos"]) if c["idos"] else ""),
                          file=sys.stderr, flush=True)
    finally:
        if sesion is not None:
            if opciones.conservar:
                print("carpetas en " + sesion.carpeta_lanzamientos, file=sys.stderr)
            sesion.cerrar()
        openbox.terminate()
        openbox.wait()
        xvfb.terminate()
        xvfb.wait()

    res = {}
    for c in corridas:
        res.setdefault(c["entorno"], {}).setdefault(c["programa"], None)
    res = {entorno: {prog: resumen([c for c in corridas
                                    if c["entorno"] == entorno and c["programa"] == prog])
                     for prog in programas}
           for entorno, programas in res.items()}
    if opciones.json:
        print(json.dumps({"resumen": res, "corridas": corridas}, indent=2, ensure_ascii=False))
    else:
        imprimir(res, corridas, opciones)
    return 0


if __name__ == "__main__":
    sys.exit(main())
