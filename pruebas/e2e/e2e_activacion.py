#!/usr/bin/env python3
"""Traer la ventana al frente con el protocolo del escritorio: otra ventana se lleva el foco y
un segundo lanzamiento con un enlace tinda:// trae la de Tinda (o la deja pidiendo atención)
y la página recibe "tinda:navegar".

Bajo Wayland (../aislar.py --wayland) la ficha de xdg_activation_v1 se pide a sway como la
pide un lanzador; bajo X11 (openbox) va un id de arranque en DESKTOP_STARTUP_ID.

Uso: e2e_activacion.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import os
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import WAYLAND, comprobar, esperar  # noqa: E402
from entrada_wayland import ConexionWayland  # noqa: E402

ENLACE = "tinda://t/ws1/c/conv9"
RUTA = "/t/ws1/c/conv9"
DESTINO_AVISO = "/t/7/c/9/mensaje/3"  # el del guion "avisos" de demo/puente.js

# Una ventana GTK cualquiera que se lleva el foco, con PyGObject de Debian.
OTRA_VENTANA = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
GLib.set_prgname("otra-ventana")
v = Gtk.Window(title="Otra ventana")
v.set_default_size(400, 300)
v.connect("destroy", Gtk.main_quit)
v.show_all()
Gtk.main()
"""


# Un servidor de avisos mínimo (PyGObject de Debian) que, como los de la especificación 1.2,
# manda ActivationToken antes de ActionInvoked. Pulsar(ficha) hace de clic en el último aviso.
SERVIDOR_AVISOS = """
import sys
from gi.repository import Gio, GLib
XML = '''<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/>
 <arg type="s"/><arg type="as"/><arg type="a{sv}"/><arg type="i"/>
 <arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/>
 <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
</method>
<method name="Pulsar"><arg type="s"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
</interface></node>'''
RUTA = "/org/freedesktop/Notifications"
IFAZ = "org.freedesktop.Notifications"
ultimo = [0]
def llamada(con, emisor, ruta, interfaz, metodo, parametros, inv):
    if metodo == "GetCapabilities":
        inv.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif metodo == "GetServerInformation":
        inv.return_value(GLib.Variant("(ssss)", ("prueba", "e2e", "1", "1.2")))
    elif metodo == "Notify":
        ultimo[0] += 1
        inv.return_value(GLib.Variant("(u)", (ultimo[0],)))
        print("notify %d" % ultimo[0], flush=True)
    elif metodo == "Pulsar":
        ficha = parametros.unpack()[0]
        for senal, valor in (("ActivationToken", ficha), ("ActionInvoked", "default")):
            con.emit_signal(None, RUTA, IFAZ, senal, GLib.Variant("(us)", (ultimo[0], valor)))
        inv.return_value(None)
    else:
        inv.return_value(None)
def al_bus(con, nombre):
    con.register_object(RUTA, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], llamada, None,
                        None)
Gio.bus_own_name(Gio.BusType.SESSION, IFAZ, Gio.BusNameOwnerFlags.NONE, al_bus,
                 lambda *a: print("listo", flush=True), lambda *a: sys.exit(1))
GLib.MainLoop().run()
"""


class ClienteWayland(ConexionWayland):
    """Pide una ficha de xdg_activation_v1 sin número de serie ni superficie, como la pide un
    lanzador (wlroots las da por buenas). La conexión se deja abierta hasta usar la ficha."""

    def __init__(self, ruta):
        super().__init__(ruta, plazo=10 * arnes.HOLGURA)

    def ficha(self):
        comprobar("xdg_activation_v1" in self._globales,
                  "el compositor no tiene xdg_activation_v1")
        activacion = self._enlazar("xdg_activation_v1")
        ficha_id = self._nuevo()
        self._enviar(activacion, 1, struct.pack("=I", ficha_id))  # get_activation_token
        self._enviar(ficha_id, 3)                                 # commit
        while True:
            objeto, codigo, carga = self._leer_evento()
            if objeto == ficha_id and codigo == 0:  # xdg_activation_token_v1.done
                largo = struct.unpack_from("=I", carga)[0]
                return carga[4:4 + largo - 1].decode()

    def cerrar(self):
        self.cerrar_conexion()


def otra_ventana(e):
    """Arranca la otra ventana y espera a que tenga el foco (y Tinda no)."""
    p = subprocess.Popen(["/usr/bin/python3", "-c", OTRA_VENTANA], env=e.env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    e.procesos.append(p)
    dar_foco(e, p.pid)
    return p


def dar_foco(e, pid):
    """El foco a la ventana de ese proceso, como con un clic en ella."""
    def hecho():
        if WAYLAND:
            nodo = nodo_sway(pid)
            wid = nodo and str(nodo["id"])
        else:
            wid = ventana_x(pid)
        if wid:
            arnes.activar(wid)
        return foco_de(e, pid) and not foco_de(e, e.tinda.pid if pid != e.tinda.pid else -1)
    esperar(hecho, 30, "la ventana de %d tiene el foco" % pid)


def nodo_sway(pid):
    return next((n for n in arnes.ventanas_sway() if n["pid"] == pid), None)


def ventana_x(pid):
    """La ventana X con título más grande de ese proceso (GTK tiene además otras ocultas)."""
    def area(wid):
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                           capture_output=True, text=True).stdout
        valores = dict(l.split("=", 1) for l in g.split() if "=" in l)
        return int(valores.get("WIDTH", 0)) * int(valores.get("HEIGHT", 0))
    ids = arnes.buscar_ventanas("--all", "--pid", str(pid), "--name", ".+")
    return max(ids, key=area) if ids else None


def activa_x():
    r = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return r.stdout.strip()


def foco_de(e, pid):
    if WAYLAND:
        nodo = nodo_sway(pid)
        return bool(nodo and nodo.get("focused"))
    wid = ventana_x(pid)
    return wid is not None and activa_x() == wid


def urgente(e, pid):
    if WAYLAND:
        nodo = nodo_sway(pid)
        return bool(nodo and nodo.get("urgent"))
    wid = ventana_x(pid)
    return wid is not None and "_NET_WM_STATE_DEMANDS_ATTENTION" in arnes.propiedad_x(
        wid, "_NET_WM_STATE")


def lanzar_con(e, variables):
    """Un segundo lanzamiento con el enlace y esas variables de entorno."""
    env = dict(e.env, **variables)
    r = subprocess.run([e.opciones.tinda, ENLACE], env=env, cwd=e.dir, timeout=30,
                       capture_output=True, text=True)
    comprobar(r.returncode == 0, "el segundo lanzamiento salió con %r: %s"
              % (r.returncode, r.stdout + r.stderr))


def preparar(e):
    e.arrancar_con_web()
    e.ventana_principal()
    esperar(lambda: foco_de(e, e.tinda.pid), 30, "Tinda tiene el foco al arrancar")
    return otra_ventana(e)


def esperar_navegar(e, cuantas):
    navegaciones = lambda: e.eventos("tinda:navegar", pagina=None)  # noqa: E731
    esperar(lambda: len(navegaciones()) >= cuantas, 20, "llega tinda:navegar (%d)" % cuantas)
    comprobar(navegaciones() == [{"ruta": RUTA}] * cuantas,
              "navegaciones inesperadas: %r" % navegaciones())


def con_ficha_wayland(e):
    """La ficha de xdg_activation_v1 de quien lanza llega a la copia que corre, que la usa:
    sway trae la ventana o la marca urgente (según su focus_on_window_activation)."""
    cliente = ClienteWayland(os.environ["WAYLAND_DISPLAY"])
    try:
        lanzar_con(e, {"XDG_ACTIVATION_TOKEN": cliente.ficha()})
        esperar_navegar(e, 1)
        return esperar(lambda: ("foco" if foco_de(e, e.tinda.pid) else
                                "urgente" if urgente(e, e.tinda.pid) else None), 20,
                       "Tinda pasa al frente o pide atención")
    finally:
        cliente.cerrar()


class EspiaUrgencia:
    """xprop -spy sobre WM_HINTS de la ventana: si en algún momento pidió atención."""

    def __init__(self, e, wid):
        self.ruta = os.path.join(e.dir, "wm_hints_%s.txt" % wid)
        with open(self.ruta, "w") as salida:
            self.p = subprocess.Popen(["xprop", "-spy", "-id", wid, "WM_HINTS"], stdout=salida,
                                      stderr=subprocess.DEVNULL, env=e.env)
        e.procesos.append(self.p)
        esperar(lambda: os.path.getsize(self.ruta) > 0, 10, "xprop vigila WM_HINTS")

    def vista(self):
        with open(self.ruta, errors="replace") as f:
            return "urgency hint bit is set" in f.read()

    def parar(self):
        self.p.terminate()
        self.p.wait()


def servidor_avisos(e):
    """Arranca el servidor de avisos de prueba; devuelve el archivo donde cuenta lo que hace."""
    salida = os.path.join(e.dir, "servidor_avisos.txt")
    with open(salida, "w") as f:
        e.procesos.append(subprocess.Popen(["/usr/bin/python3", "-c", SERVIDOR_AVISOS],
                                           stdout=f, stderr=subprocess.STDOUT, env=e.env))
    esperar(lambda: "listo" in leer(salida), 20, "el servidor de avisos tiene su nombre")
    return salida


def leer(ruta):
    with open(ruta, errors="replace") as f:
        return f.read()


def prueba_wayland(e):
    """Bajo Wayland, con la ficha de xdg_activation_v1 que trae la acción del usuario Tinda
    pasa al frente o pide atención: la de quien lanza otra vez el programa con un enlace, y la
    que manda el servidor de avisos con ActivationToken al pulsar un aviso."""
    comprobar(WAYLAND, "este grupo corre bajo Wayland")
    avisos = servidor_avisos(e)
    otra = preparar(e)
    estado = con_ficha_wayland(e)
    print("segundo lanzamiento con ficha: %s" % estado, flush=True)
    captura = os.path.join(e.opciones.salida, "e2e_activacion_wayland.png")
    comprobar(arnes.captura_pantalla(captura), "grim no pudo hacer la captura")

    # Tinda atendida (deja de ser urgente) y la otra ventana otra vez con el foco.
    dar_foco(e, e.tinda.pid)
    dar_foco(e, otra.pid)
    comprobar(not urgente(e, e.tinda.pid), "Tinda sigue urgente con el foco en la otra")
    e.guion("avisos", plazo=90)
    esperar(lambda: "notify" in leer(avisos), 20, "llega el aviso al servidor")
    cliente = ClienteWayland(os.environ["WAYLAND_DISPLAY"])
    try:
        r = subprocess.run(["gdbus", "call", "--session", "--dest",
                            "org.freedesktop.Notifications", "--object-path",
                            "/org/freedesktop/Notifications", "--method",
                            "org.freedesktop.Notifications.Pulsar", cliente.ficha()],
                           env=e.env, capture_output=True, text=True, timeout=30)
        comprobar(r.returncode == 0, "Pulsar: %s" % r.stderr)
        destino = {"ruta": DESTINO_AVISO}
        esperar(lambda: destino in e.eventos("tinda:navegar", pagina=None), 20,
                "el aviso pulsado lleva a su destino")
        estado = esperar(lambda: ("foco" if foco_de(e, e.tinda.pid) else
                                  "urgente" if urgente(e, e.tinda.pid) else None), 20,
                         "con la ficha del aviso Tinda pasa al frente o pide atención")
    finally:
        cliente.cerrar()
    print("aviso pulsado con ficha: %s" % estado, flush=True)
    otra.terminate()


def prueba_x11(e):
    """Bajo X11 (openbox): sin id de arranque la ventana pide atención mientras no tiene el
    foco y deja de pedirla al tenerlo; con DESKTOP_STARTUP_ID el id llega a la ventana
    (_NET_STARTUP_ID) y pasa al frente sin pedir atención."""
    comprobar(not WAYLAND, "este grupo corre bajo X11")
    otra = preparar(e)
    tinda = ventana_x(e.tinda.pid)
    espia = EspiaUrgencia(e, tinda)
    # xprop lee la pista después del aviso de cambio: si openbox da el foco en seguida, la
    # pista puede haberse quitado antes de leerla. Se repite el lanzamiento hasta verla.
    lanzamientos = 0
    while True:
        lanzamientos += 1
        lanzar_con(e, {})
        esperar_navegar(e, lanzamientos)
        esperar(lambda: foco_de(e, e.tinda.pid), 20, "Tinda pasa al frente sin id")
        esperar(lambda: "urgency" not in arnes.propiedad_x(tinda, "WM_HINTS"), 20,
                "con el foco deja de pedir atención")
        if espia.vista() or lanzamientos == 5:
            break
        dar_foco(e, otra.pid)
    print("lanzamientos sin id hasta ver la pista: %d" % lanzamientos, flush=True)
    comprobar(espia.vista(), "sin id de arranque la ventana no pidió atención")
    espia.parar()

    dar_foco(e, otra.pid)
    espia = EspiaUrgencia(e, tinda)
    lanzar_con(e, {"DESKTOP_STARTUP_ID": "e2e-activacion-1"})
    esperar_navegar(e, lanzamientos + 1)
    esperar(lambda: foco_de(e, e.tinda.pid), 20, "Tinda pasa al frente con id")
    id_ventana = arnes.propiedad_x(tinda, "_NET_STARTUP_ID")
    comprobar('"e2e-activacion-1"' in id_ventana, "_NET_STARTUP_ID: %r" % id_ventana)
    comprobar(not espia.vista(), "con id de arranque la ventana pidió atención")
    espia.parar()
    otra.terminate()


PRUEBAS = {"wayland": prueba_wayland, "x11": prueba_x11}

if __name__ == "__main__":
    arnes.principal(PRUEBAS, arnes.EntornoGuiones)
