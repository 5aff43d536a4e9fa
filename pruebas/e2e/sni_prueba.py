#!/usr/bin/env python3
"""La bandeja vista desde el bus, con PyGObject de Debian (/usr/bin/python3 y python3-gi):

  sni_prueba.py vigilar ARCHIVO       StatusNotifierWatcher mínimo: se queda con el nombre,
                                      dice que hay un anfitrión y anota cada elemento que se
                                      registra ("emisor ruta" por línea) en ARCHIVO.
  sni_prueba.py elemento EMISOR RUTA  las propiedades del StatusNotifierItem y el menú
                                      (com.canonical.dbusmenu), en JSON.
  sni_prueba.py pulsar EMISOR MENU ID un "clicked" en ese elemento del menú.
"""

import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""

archivo = None
elementos = []


def llamada(con, emisor, ruta, interfaz, metodo, parametros, invocacion):
    if metodo == "RegisterStatusNotifierItem":
        servicio = parametros.unpack()[0]
        objeto = servicio if servicio.startswith("/") else "/StatusNotifierItem"
        nombre = emisor if servicio.startswith("/") else servicio
        elementos.append(nombre + objeto)
        with open(archivo, "a") as f:
            f.write("%s %s\n" % (nombre, objeto))
        con.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                        "StatusNotifierItemRegistered", GLib.Variant("(s)", (nombre + objeto,)))
    invocacion.return_value(None)


def propiedad(con, emisor, ruta, interfaz, nombre):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", elementos),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[nombre]


def adquirido(con, nombre):
    with open(archivo, "a"):
        pass


def con_bus(con, nombre):
    nodo = Gio.DBusNodeInfo.new_for_xml(XML)
    con.register_object("/StatusNotifierWatcher", nodo.interfaces[0], llamada, propiedad, None)


def vigilar(ruta):
    global archivo
    archivo = ruta
    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher",
                     Gio.BusNameOwnerFlags.NONE, con_bus, adquirido, None)
    GLib.MainLoop().run()


def llamar(bus, emisor, ruta, interfaz, metodo, parametros):
    r = bus.call_sync(emisor, ruta, interfaz, metodo, parametros, None,
                      Gio.DBusCallFlags.NONE, 10000, None)
    return r.unpack()


def nodo(n):
    ident, props, hijos = n
    return {"id": ident, "props": props, "hijos": [nodo(h) for h in hijos]}


def elemento(emisor, ruta):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    props = llamar(bus, emisor, ruta, "org.freedesktop.DBus.Properties", "GetAll",
                   GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)))[0]
    _, raiz = llamar(bus, emisor, props["Menu"], "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])))
    print(json.dumps({"props": props, "menu": nodo(raiz)}, default=str))


def pulsar(emisor, menu, ident):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    llamar(bus, emisor, menu, "com.canonical.dbusmenu", "Event",
           GLib.Variant("(isvu)", (int(ident), "clicked", GLib.Variant("s", ""), 0)))


if __name__ == "__main__":
    orden, args = sys.argv[1], sys.argv[2:]
    {"vigilar": vigilar, "elemento": elemento, "pulsar": pulsar}[orden](*args)
