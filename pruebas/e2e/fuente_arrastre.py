#!/usr/bin/python3
"""Otro programa para las pruebas de archivos soltados y pegados (GTK 3, python3-gi del
sistema): una ventana pequeña de la que se arrastra una lista text/uri-list, o que deja en el
portapapeles archivos copiados (como un gestor de archivos) o una imagen PNG. Escribe "lista"
en la salida cuando la ventana se ve o el portapapeles es suyo, y sigue hasta que la paran.

Bajo Wayland el compositor solo deja tomar el portapapeles con el número de serie de un evento
de entrada reciente: se toma al recibir el foco (la entrada del teclado trae uno), no al verse.

Uso: fuente_arrastre.py arrastrar URI... | copiar URI... | imagen PNG
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

modo, datos = sys.argv[1], sys.argv[2:]
ventana = Gtk.Window(title="Fuente de arrastre")
ventana.set_default_size(160, 160)
ventana.set_keep_above(True)
caja = Gtk.EventBox()
caja.add(Gtk.Label(label="arrastrar"))
ventana.add(caja)
LISTA = Gdk.Atom.intern("text/uri-list", False)
COPIADOS = Gdk.Atom.intern("x-special/gnome-copied-files", False)


# Al verse bajo X; bajo Wayland, la primera vez que tiene el foco.
WAYLAND = Gdk.Display.get_default().__gtype__.name == "GdkWaylandDisplay"


def al_poder_tomar(tomar):
    if not WAYLAND:
        ventana.connect("map-event", lambda *_: GLib.idle_add(tomar))
        return

    def con_foco(*_):
        ventana.disconnect(manejador)
        GLib.idle_add(tomar)
        return False
    manejador = ventana.connect("focus-in-event", con_foco)


def avisar(*_):
    print("lista", flush=True)
    return False


if modo == "arrastrar":
    caja.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)

    def dar(_w, _c, seleccion, _info, _hora):
        seleccion.set_uris(datos)
    caja.connect("drag-data-get", dar)
    ventana.connect("map-event", avisar)
elif modo == "copiar":
    # Como un gestor de archivos: la operación y las direcciones, y también como lista.
    def dar(_w, seleccion, _info, _hora):
        if seleccion.get_target() == COPIADOS:
            seleccion.set(COPIADOS, 8, ("copy\n" + "\n".join(datos)).encode())
        else:
            seleccion.set_uris(datos)

    def tomar(*_):
        portapapeles = Gdk.Atom.intern("CLIPBOARD", False)
        Gtk.selection_add_target(caja, portapapeles, COPIADOS, 0)
        Gtk.selection_add_target(caja, portapapeles, LISTA, 1)
        caja.connect("selection-get", dar)
        if Gtk.selection_owner_set(caja, portapapeles, Gdk.CURRENT_TIME):
            avisar()
        return False
    al_poder_tomar(tomar)
elif modo == "imagen":
    def tomar(*_):
        Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_image(
            GdkPixbuf.Pixbuf.new_from_file(datos[0]))
        return avisar()
    al_poder_tomar(tomar)
ventana.connect("destroy", Gtk.main_quit)
ventana.show_all()
Gtk.main()
