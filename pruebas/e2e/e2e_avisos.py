#!/usr/bin/env python3
"""Pruebas de extremo a extremo de los avisos nativos: el programa `tinda` de verdad bajo Xvfb
y openbox, la web de demostración y dunst como servidor de org.freedesktop.Notifications en el
bus de sesión de la prueba (arrancado por activación de D-Bus, como en un escritorio).

La página llama a los comandos con los guiones "avisos" y "aviso_callado" de demo/puente.js
(pedidos a la cola del servidor de la demo). dunstctl hace de usuario: lee lo que se muestra,
pulsa el aviso y lo cierra; dbus-monitor ve las llamadas Notify tal como salen del programa.

Uso: e2e_avisos.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import ORIGEN, comprobar, comprobar_tabla, esperar, esperar_carga  # noqa: E402

SERVICIO_AVISOS = "org.freedesktop.Notifications"
AVISO_SIN_SERVICIO = ("[tinda_lib::avisos] sin servidor de avisos: los avisos nativos "
                      "quedan desactivados")

TITULO = "Ana <i>Ruiz</i>"
CUERPO = "<b>x</b> & <a href='y'>z</a>"
DESTINO = "/t/7/c/9/mensaje/3"


class Entorno(arnes.EntornoGuiones):
    """Con la cola de guiones de la demo y dunst activable en el bus de la prueba; en el grupo
    sin_servidor, sin servicio de avisos."""

    def __init__(self, nombre, opciones):
        self.sin_avisos = nombre == "sin_servidor"
        super().__init__(nombre, opciones)
        # dunst lee su configuración de aquí: los avisos no caducan mientras la prueba mira, y
        # el marcado completo, como en la configuración que trae el paquete (anuncia
        # "body-markup").
        carpeta = os.path.join(self.carpeta_config, "dunst")
        os.makedirs(carpeta)
        with open(os.path.join(carpeta, "dunstrc"), "w") as f:
            f.write("[global]\n    monitor = 0\n    markup = full\n")
            for urgencia in ("low", "normal", "critical"):
                f.write("[urgency_%s]\n    timeout = 0\n" % urgencia)

    def servicios_bus(self):
        # El servidor de avisos es dunst, el que la prueba sabe leer, aunque la máquina tenga
        # otro; sin_servidor: ninguno.
        servicios = super().servicios_bus()
        if not self.sin_avisos:
            servicios[SERVICIO_AVISOS] = "dunst"
        return servicios

    def dunstctl(self, *argumentos):
        r = subprocess.run(["dunstctl"] + list(argumentos), env=self.env, capture_output=True,
                           text=True, timeout=30)
        comprobar(r.returncode == 0, "dunstctl %s: %s" % (" ".join(argumentos), r.stderr))
        return r.stdout

    def mostrados(self):
        return int(self.dunstctl("count", "displayed").strip())

    def historial(self):
        """Los avisos cerrados, del más nuevo al más viejo, como {campo: valor}."""
        datos = json.loads(self.dunstctl("history"))["data"][0]
        return [{k: v["data"] for k, v in aviso.items()} for aviso in datos]

    def navegaciones(self):
        return self.eventos("tinda:navegar")


class MonitorNotify(arnes.MonitorBus):
    """Las llamadas Notify del bus de la prueba: argumentos en texto."""

    def __init__(self, e):
        self._actual = None
        self._listo = False
        super().__init__(e, "type='method_call',interface='%s',member='Notify'" % SERVICIO_AVISOS)
        # dbus-monitor se anuncia con NameAcquired y NameLost al hacerse monitor.
        esperar(lambda: self._listo, 15, "dbus-monitor escuchando")

    def leer_linea(self, linea):
        if not linea.startswith(" "):
            self._actual = "" if "member=Notify" in linea else None
            if "member=NameLost" in linea:
                self._listo = True
        elif self._actual is not None:
            self._actual += linea
            # El último argumento de Notify, el plazo, cierra la llamada.
            if linea.startswith("   int32 "):
                self.anotar(self._actual)
                self._actual = None


def pista(llamada, clave, tipo, valor):
    patron = r'string "%s"\s+variant\s+%s %s\s' % (re.escape(clave), tipo, re.escape(valor))
    return re.search(patron, llamada) is not None


def prueba_con_servidor(e):
    """Con dunst: permiso "concedido", el aviso se ve con su texto escapado y sus pistas, y al
    pulsarlo la ventana vuelve al frente y la página recibe "tinda:navegar" con el destino."""
    comprobar(shutil.which("dunst") and shutil.which("dunstctl"),
              "falta dunst (scripts/preparar_maquina.sh lo instala)")
    e.servidor_demo()
    monitor = MonitorNotify(e)
    e.arrancar_tinda()
    esperar_carga(e.informe, ORIGEN)
    ventana = e.ventana_principal()

    args = [{"titulo": "Ana", "cuerpo": "Hola", "destino": "/c/ana"},
            {"titulo": TITULO, "cuerpo": CUERPO, "destino": DESTINO}]
    comprobar_tabla(e.guion("avisos", plazo=90), [
        ("tinda_permiso_notificaciones", {"pedir": False}, True, "concedido"),
        ("tinda_permiso_notificaciones", {"pedir": True}, True, "concedido"),
        ("tinda_notificar", args[0], False, "destino_no_valido"),
        ("tinda_notificar", args[1], True, None),
    ])
    esperar(lambda: e.mostrados() == 1, 30, "dunst muestra el aviso")
    llamada = esperar(monitor.todas, 15, "dbus-monitor ve la llamada Notify")
    comprobar(len(monitor.todas()) == 1, "llamadas Notify: %r" % monitor.todas())
    llamada = llamada[0]
    comprobar('string "Ana <i>Ruiz</i>"' in llamada
              and 'string "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&apos;y&apos;&gt;z&lt;/a&gt;"'
              in llamada, "cuerpo sin escapar o título escapado:\n%s" % llamada)
    for clave, tipo, valor in (("desktop-entry", "string", '"app.tinda.escritorio"'),
                               ("category", "string", '"im.received"'),
                               ("urgency", "byte", "1"),
                               ("x-tinda-hilo", "string", '"/t/7/c/9"'),
                               ("sound-name", "string", '"message-new-instant"')):
        comprobar(pista(llamada, clave, tipo, valor), "falta la pista %s=%s en:\n%s"
                  % (clave, valor, llamada))
    comprobar(re.search(r'array \[\s+string "default"\s+string "Abrir"\s+\]', llamada),
              "sin la acción por defecto:\n%s" % llamada)
    comprobar("suppress-sound" not in llamada, "con sonido no va suppress-sound")

    # El usuario minimiza la ventana y pulsa el aviso.
    subprocess.run(["xdotool", "windowminimize", "--sync", ventana[0]], check=False)
    esperar(lambda: e.geometria(ventana[0]) is None, 15, "la ventana se minimiza")
    e.dunstctl("action", "0")
    rutas = esperar(e.navegaciones, 20, "la página recibe tinda:navegar")
    comprobar(rutas == [{"ruta": DESTINO}], "tinda:navegar: %r" % rutas)
    esperar(lambda: e.geometria(ventana[0]), 20, "la ventana vuelve al frente")
    # El programa cierra el aviso pulsado: pasa al historial, con el texto que se mandó.
    esperar(lambda: e.mostrados() == 0, 20, "el aviso pulsado se cierra")
    historial = e.historial()
    comprobar(len(historial) == 1, "historial: %r" % historial)
    h = historial[0]
    esperado = {"appname": "Tinda", "category": "im.received",
                "summary": "Ana <i>Ruiz</i>",
                "body": "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&apos;y&apos;&gt;z&lt;/a&gt;"}
    for campo, valor in esperado.items():
        comprobar(h.get(campo) == valor, "%s = %r, se esperaba %r" % (campo, h.get(campo), valor))
    comprobar("<a" not in h.get("message", "") and "<b>x" not in h.get("message", ""),
              "el texto de la página se volvió marcado: %r" % h.get("message"))

    # Sin sonido: suppress-sound y ningún sound-name. Cerrarlo no navega.
    comprobar_tabla(e.guion("aviso_callado", plazo=90), [
        ("tinda_notificar", {"titulo": "Callado", "cuerpo": "sin sonido", "destino": "/t/7/c/10",
                             "sonido": False}, True, None)])
    esperar(lambda: e.mostrados() == 1, 30, "dunst muestra el segundo aviso")
    llamadas = esperar(lambda: monitor.todas()[1:], 15, "la segunda llamada Notify")
    comprobar(pista(llamadas[0], "suppress-sound", "boolean", "true")
              and "sound-name" not in llamadas[0],
              "sonido del aviso callado:\n%s" % llamadas[0])
    comprobar(pista(llamadas[0], "x-tinda-hilo", "string", '"/t/7/c/10"'),
              "hilo del aviso callado:\n%s" % llamadas[0])
    e.dunstctl("close")
    esperar(lambda: e.mostrados() == 0, 20, "el aviso se cierra")
    # Se pulsa otro aviso, con otro destino: dunst manda sus señales en orden y el programa las
    # atiende en ese orden, así que lo que hubiera hecho el cierre llega antes que esa navegación.
    comprobar_tabla(e.guion("aviso_despues", plazo=90), [
        ("tinda_notificar", {"titulo": "Después", "cuerpo": "otro", "destino": "/t/7/c/11"},
         True, None)])
    esperar(lambda: e.mostrados() == 1, 30, "dunst muestra el aviso de después")
    e.dunstctl("action", "0")
    esperar(lambda: e.navegaciones()[1:], 20, "la página recibe la navegación de después")
    comprobar(e.navegaciones() == [{"ruta": DESTINO}, {"ruta": "/t/7/c/11"}],
              "cerrar navegó: %r" % e.navegaciones())
    comprobar(e.abiertos() == [], "se abrió fuera: %r" % e.abiertos())


def prueba_sin_servidor(e):
    """Sin servicio de avisos en el bus: el aviso de arranque en el registro y "sin_bundle" en
    los dos comandos (el destino se comprueba antes)."""
    e.arrancar_con_web()
    e.ventana_principal()
    args = [{"titulo": "Ana", "cuerpo": "Hola", "destino": "/c/ana"},
            {"titulo": TITULO, "cuerpo": CUERPO, "destino": DESTINO}]
    comprobar_tabla(e.guion("avisos", plazo=90), [
        ("tinda_permiso_notificaciones", {"pedir": False}, False, "sin_bundle"),
        ("tinda_permiso_notificaciones", {"pedir": True}, False, "sin_bundle"),
        ("tinda_notificar", args[0], False, "destino_no_valido"),
        ("tinda_notificar", args[1], False, "sin_bundle"),
    ])
    registro = e.registro()
    comprobar(registro.count(AVISO_SIN_SERVICIO) == 1,
              "el aviso de arranque no está una vez en el registro:\n%s" % registro[-3000:])


PRUEBAS = {
    "con_servidor": prueba_con_servidor,
    "sin_servidor": prueba_sin_servidor,
}


if __name__ == "__main__":
    arnes.principal(PRUEBAS, Entorno)
