#!/usr/bin/env python3
"""La bandeja con el programa de verdad: un StatusNotifierWatcher de prueba en el bus privado,
el menú leído y pulsado por com.canonical.dbusmenu, y la entrada de autoarranque XDG en las
carpetas temporales de la prueba.

Uso: e2e_bandeja.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import AQUI, CARPETA_APP, comprobar, esperar  # noqa: E402

# PyGObject es el de Debian (python3-gi), que no ve un intérprete de otro sitio.
PYTHON_SISTEMA = "/usr/bin/python3"
SNI = os.path.join(AQUI, "sni_prueba.py")
ICONO = os.path.join(AQUI, "..", "..", "arranque", "icono.png")


class Entorno(arnes.Entorno):
    def __init__(self, nombre, opciones):
        super().__init__(nombre, opciones)
        self.registrados = os.path.join(self.dir, "registrados.txt")
        self.procesos.append(subprocess.Popen(
            [PYTHON_SISTEMA, SNI, "vigilar", self.registrados], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        esperar(lambda: os.path.exists(self.registrados), 20, "el vigilante SNI en el bus")
        self.autoarranque = os.path.join(self.carpeta_config, "autostart",
                                         CARPETA_APP + ".desktop")

    def elemento(self):
        def registrado():
            with open(self.registrados) as f:
                lineas = f.read().split()
            return lineas[:2] if len(lineas) >= 2 else None
        emisor, ruta = esperar(registrado, 30, "tinda registra su icono")
        r = subprocess.run([PYTHON_SISTEMA, SNI, "elemento", emisor, ruta], env=self.env,
                           capture_output=True, text=True, timeout=30)
        comprobar(r.returncode == 0, "no se pudo leer el elemento: %s" % r.stderr)
        datos = json.loads(r.stdout)
        datos["emisor"] = emisor
        return datos

    def pulsar(self, datos, etiqueta_o_id):
        ident = etiqueta_o_id if isinstance(etiqueta_o_id, int) else \
            [h["id"] for h in datos["menu"]["hijos"]
             if h["props"].get("label") == etiqueta_o_id][0]
        r = subprocess.run([PYTHON_SISTEMA, SNI, "pulsar", datos["emisor"],
                            datos["props"]["Menu"], str(ident)],
                           env=self.env, capture_output=True, text=True, timeout=30)
        comprobar(r.returncode == 0, "no se pudo pulsar %r: %s" % (etiqueta_o_id, r.stderr))


def resumen(datos):
    """El menú como (etiqueta o "-", activo, marca) por entrada."""
    salida = []
    for h in datos["menu"]["hijos"]:
        p = h["props"]
        if p.get("type") == "separator":
            salida.append("-")
            continue
        marca = p.get("toggle-state") if p.get("toggle-type") == "checkmark" else None
        salida.append((p.get("label"), p.get("enabled", True), marca))
    return salida


def prueba_menu(e):
    """El icono y el menú tal como los ve un anfitrión; abrir al iniciar sesión de ida y vuelta
    sobre la entrada XDG; "abrir" trae la ventana oculta; "salir" es la salida ordenada."""
    os.makedirs(os.path.dirname(e.autoarranque))
    with open(e.autoarranque, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Tinda\nExec=tinda\n")
    e.arrancar_con_web()
    datos = e.elemento()
    p = datos["props"]
    comprobar(p["Id"] == "tinda" and p["Title"] == "Tinda" and p["Status"] == "Active",
              "propiedades del icono: %r" % p)
    with open(p["IconName"], "rb") as f, open(ICONO, "rb") as g:
        comprobar(f.read() == g.read(), "el icono no es el de la aplicación: %s" % p["IconName"])
    esperado = [("Abrir Tinda", True, None), "-", ("Abrir al iniciar sesión", True, 1),
                ("Tinda 0.4.2 está al día", False, None), "-", ("Salir de Tinda", True, None)]
    comprobar(resumen(datos) == esperado, "menú: %r" % resumen(datos))

    # Marcado porque ya había entrada: pulsarlo la quita y quita la marca; otra vez, vuelve.
    e.pulsar(datos, "Abrir al iniciar sesión")
    esperar(lambda: not os.path.exists(e.autoarranque), 15, "se borra la entrada")
    esperar(lambda: resumen(e.elemento())[2][2] == 0, 15, "se quita la marca")
    e.pulsar(datos, "Abrir al iniciar sesión")
    esperar(lambda: os.path.exists(e.autoarranque), 15, "se escribe la entrada")
    esperar(lambda: resumen(e.elemento())[2][2] == 1, 15, "vuelve la marca")
    r = subprocess.run(["desktop-file-validate", e.autoarranque], capture_output=True, text=True)
    comprobar(r.returncode == 0, "entrada no válida: %s" % (r.stdout + r.stderr))
    with open(e.autoarranque) as f:
        entrada = f.read()
    comprobar('Exec="%s"\n' % os.path.realpath(e.opciones.tinda) in entrada,
              "Exec inesperado: %r" % entrada)

    # "actualizar" está desactivado mientras no hay actualización: pulsarlo desde el bus no
    # reinicia (el reinicio volvería a registrar el icono con otro emisor). El reinicio es un
    # exec dentro de su manejador, que corre antes que la pulsación de detrás: si esta
    # contesta por la misma conexión, el proceso no se reemplazó.
    e.pulsar(datos, "Tinda 0.4.2 está al día")
    e.pulsar(datos, "Abrir Tinda")
    with open(e.registrados) as f:
        comprobar(len(f.read().split()) == 2, "el elemento desactivado reinició el programa")

    # Con la ventana cerrada (oculta), "abrir" la devuelve.
    ventana = e.ventana_principal()
    subprocess.run(["wmctrl", "-i", "-c", ventana[0]], check=True)
    esperar(lambda: not e.ventanas(), 15, "la ventana se oculta")
    e.pulsar(datos, "Abrir Tinda")
    e.ventana_principal()

    # Salir: termina con 0 y guarda el tamaño de la ventana.
    e.pulsar(datos, "Salir de Tinda")
    comprobar(e.tinda.wait(20) == 0, "estado de salida %r" % e.tinda.returncode)
    comprobar((e.ajustes() or {}).get("ventana"), "no se guardó el tamaño al salir")


PRUEBAS = {"menu": prueba_menu}

if __name__ == "__main__":
    arnes.principal(PRUEBAS, Entorno)
