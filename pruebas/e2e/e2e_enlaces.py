#!/usr/bin/env python3
"""Enlaces tinda:// con el programa de verdad: el del lanzamiento llega como ruta inicial a la
página de arranque, y los de lanzamientos posteriores llegan a la copia que corre. También lo
que otros programas del usuario mandan por el bus de sesión (acciones, lanzamientos) y las
peticiones repetidas de abrir una descarga.

Uso: e2e_enlaces.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import (CARPETA_APP, ORIGEN, buscar_ventanas, comprobar, esperar,  # noqa: E402
                   esperar_carga, resultados)

# Otro programa del usuario en el bus de sesión (PyGObject de Debian): las órdenes, en JSON por
# la entrada; cada una espera la respuesta del programa.
PAR_DEL_BUS = """
import json, sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
nombre, ruta = sys.argv[1], "/" + sys.argv[1].replace(".", "/")
for orden in json.load(sys.stdin):
    if orden[0] == "accion":
        parametros = GLib.Variant("(sava{sv})", (orden[1], [GLib.Variant("s", orden[2])], {}))
        bus.call_sync(nombre, ruta, "org.gtk.Actions", "Activate", parametros, None, 0, 60000,
                      None)
    elif orden[0] == "lanzamiento":
        # Como lo manda GApplication, pero con argumentos de cualquier tamaño.
        argumentos = GLib.Variant.new_array(
            GLib.VariantType("ay"), [GLib.Variant.new_bytestring(a.encode()) for a in orden[1]])
        parametros = GLib.Variant.new_tuple(
            GLib.Variant.new_object_path("/org/gtk/Application/CommandLine"), argumentos,
            GLib.Variant("a{sv}", {}))
        bus.call_sync(nombre, ruta, "org.gtk.Application", "CommandLine", parametros, None, 0,
                      60000, None)
"""


def navegaciones(e):
    return e.eventos("tinda:navegar", pagina=None)


def prueba_arranque(e):
    """El enlace con el que se lanza el programa lleva la web a esa conversación."""
    _, informe = e.servidor_demo()
    e.arrancar_tinda("tinda://t/ws1/c/conv9")
    carga = esperar_carga(informe, ORIGEN + "t/ws1/c/conv9")
    comprobar(carga["globales"]["ruta"] == "/t/ws1/c/conv9",
              "ruta inicial inesperada: %r" % carga["globales"])


def prueba_en_marcha(e):
    """Con la web cargada: una conversación llega como "tinda:navegar", un enlace roto también
    (con la ruta vacía) y la vuelta del inicio de sesión recarga la web con su consulta."""
    e.arrancar_con_web()
    e.lanzar_otra_vez("tinda://t/ws1/c/conv9/p/m77")
    esperar(lambda: navegaciones(e), 20, "llega tinda:navegar")
    e.lanzar_otra_vez("tinda://no/vale")
    esperar(lambda: len(navegaciones(e)) >= 2, 20, "llega el segundo tinda:navegar")
    comprobar(navegaciones(e) == [{"ruta": "/t/ws1/c/conv9/p/m77"}, {"ruta": ""}],
              "navegaciones inesperadas: %r" % navegaciones(e))
    e.lanzar_otra_vez("tinda://auth/google?google=AbC_12-x")
    esperar_carga(e.informe, ORIGEN + "?google=AbC_12-x")


def prueba_consultas(e):
    """Con una copia en marcha, --version y --help los contesta el lanzamiento nuevo, también
    sin pantalla, y termina con 0: si se los pasara a la copia que corre, no escribiría nada."""
    e.arrancar_con_web()
    sin_pantalla = {k: v for k, v in e.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for entorno in (e.env, sin_pantalla):
        for pregunta, esperado in (("--version", r"Tinda \d+\.\d+\.\d+\n\Z"),
                                   ("--help", r"Uso: tinda .*tinda://.*--version")):
            r = subprocess.run([e.opciones.tinda, pregunta], env=entorno, cwd=e.dir, timeout=30,
                               capture_output=True, text=True)
            comprobar(r.returncode == 0 and re.match(esperado, r.stdout, re.S),
                      "%s con pantalla=%s: %r %r %r" % (pregunta, entorno is e.env,
                                                         r.returncode, r.stdout, r.stderr))
    comprobar(e.tinda.poll() is None, "la copia en marcha terminó")


def par_del_bus(e, ordenes):
    r = subprocess.run(["/usr/bin/python3", "-c", PAR_DEL_BUS, CARPETA_APP],
                       input=json.dumps(ordenes), env=e.env, timeout=120, capture_output=True,
                       text=True)
    comprobar(r.returncode == 0, "el par del bus falló: %s" % r.stderr)


def ventanas_acerca_de(e):
    return [w for w in buscar_ventanas("--pid", str(e.tinda.pid))
            if re.match(r"(Acerca de|About) ", subprocess.run(
                ["xdotool", "getwindowname", w], capture_output=True, text=True).stdout)]


def prueba_pares_del_bus(e):
    """Otro programa del usuario en el bus de sesión: una acción de menú con un salto de línea
    no parte el registro; a la página solo llegan las acciones que el menú tiene; cuarenta
    "Acerca de" dan una ventana; un lanzamiento de 4 MiB se ignora, con una línea en el
    registro, y el siguiente normal llega."""
    e.arrancar_con_web()
    falsa = "[2026-01-01 00:00:00.000] [info] [tinda_lib] linea falsa"
    par_del_bus(e, [["accion", "menu", "tinda:buscar\n" + falsa],
                    ["accion", "menu", "tinda:inventada"],
                    ["accion", "menu", "tinda:buscar"]])
    esperar(lambda: e.eventos("tinda:menu"), 20, "llega la acción del menú")
    comprobar(e.eventos("tinda:menu") == [{"accion": "buscar"}],
              "acciones de menú en la página: %r" % e.eventos("tinda:menu"))
    registro = e.registro()
    comprobar("\n" + falsa not in registro and "tinda:buscar\\n" + falsa in registro,
              "la acción con salto de línea en el registro: %s" % registro)

    par_del_bus(e, [["accion", "sistema", "acerca"]] * 40)
    esperar(lambda: ventanas_acerca_de(e), 20, "la ventana Acerca de")
    comprobar(len(ventanas_acerca_de(e)) == 1,
              "ventanas Acerca de: %d" % len(ventanas_acerca_de(e)))

    par_del_bus(e, [["lanzamiento", ["tinda", "tinda://t/a/c/" + "b" * (4 << 20)]]])
    comprobar("lanzamiento ignorado: 2 argumentos" in e.registro(),
              "el lanzamiento enorme no dejó línea: %s" % e.registro()[-2000:])
    e.lanzar_otra_vez("tinda://t/ws1/c/conv9")
    esperar(lambda: navegaciones(e), 20, "llega tinda:navegar")
    comprobar(navegaciones(e) == [{"ruta": "/t/ws1/c/conv9"}],
              "navegaciones: %r" % navegaciones(e))


def prueba_abrir_repetido(e):
    """Quince peticiones a la vez de abrir un guion descargado dan un solo diálogo; las
    repetidas se contestan "no_se_abrio" al momento y la del diálogo, al cancelarlo."""
    e.descargas()
    with open(os.path.join(e.env["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
        f.write("application/x-shellscript=grabador-e2e.desktop\n")
    e.arrancar_con_web()
    desde = e.pedir_guion("descargar_y_abrir", url=ORIGEN + "adjunto/instalar.sh",
                          archivo="instalar.sh", veces=15)

    def respuestas():
        return [(x["ok"], x["valor"]) for x in resultados(e.informes()[desde:])
                if x["nombre"] == "tinda_descarga_abrir"]
    esperar(lambda: len(respuestas()) >= 14, 60, "las peticiones repetidas se contestan")
    comprobar(respuestas() == [(False, "no_se_abrio")] * 14, "respuestas: %r" % respuestas())

    def dialogos():
        return buscar_ventanas("--name", "^Abrir descarga$")
    wid = esperar(dialogos, 30, "el diálogo que pregunta antes de abrir")[0]
    comprobar(len(dialogos()) == 1, "diálogos abiertos: %d" % len(dialogos()))
    arnes.activar(wid)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
    esperar(lambda: len(respuestas()) == 15, 30, "la del diálogo se contesta al cancelar")
    esperar(lambda: not dialogos(), 15, "el diálogo se cierra")
    comprobar(not e.abiertos(), "se abrió: %r" % e.abiertos())


PRUEBAS = {"arranque": prueba_arranque, "en_marcha": prueba_en_marcha,
           "consultas": prueba_consultas, "pares_del_bus": prueba_pares_del_bus,
           "abrir_repetido": prueba_abrir_repetido}


def crear(nombre, opciones):
    # La descarga que se abre la pide la página con la cola de guiones de la demo.
    if nombre == "abrir_repetido":
        return arnes.EntornoGuiones(nombre, opciones)
    return arnes.Entorno(nombre, opciones)


if __name__ == "__main__":
    arnes.principal(PRUEBAS, crear)
