"""Ratón y teclado virtuales para las pruebas bajo sway sin pantalla, que no tiene dispositivos
de entrada: un cliente Wayland mínimo (el protocolo de cable a mano, solo biblioteca estándar)
que crea un puntero (zwlr_virtual_pointer_v1) y un teclado (zwp_virtual_keyboard_v1). Mientras
existen, el asiento de sway tiene puntero y teclado, y los clientes reciben eventos wl_pointer y
wl_keyboard de verdad, con su número de serie, su hora y su posición. Los dos viven lo que la
conexión: un teclado que aparece y desaparece con cada pulsación le quitaría el foco a la
ventana cada vez.

Cada orden espera la respuesta de un wl_display.sync: cuando vuelve, sway ya la ha atendido.
"""

import array
import os
import socket
import struct
import time

BTN_LEFT = 0x110
BTN_RIGHT = 0x111

# Códigos de petición, en el orden de los protocolos.
_DISPLAY_SYNC, _DISPLAY_GET_REGISTRY = 0, 1
_REGISTRY_BIND = 0
_CREAR = 0  # create_virtual_pointer y create_virtual_keyboard
_PUNTERO_MOTION_ABSOLUTE, _PUNTERO_BUTTON, _PUNTERO_FRAME, _PUNTERO_DESTROY = 1, 2, 4, 8
_TECLADO_KEYMAP, _TECLADO_KEY, _TECLADO_MODIFIERS, _TECLADO_DESTROY = 0, 1, 2, 3

# Un teclado estadounidense de PC como el de cualquier escritorio; el cliente lo compila con
# las reglas de xkb-data.
MAPA_TECLADO = """xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+inet(evdev)" };
};
"""

# Nombres de tecla (los de xdotool) a códigos evdev, y las máscaras de los modificadores de ese
# mapa. "plus" es Mayúsculas con "=", como en el teclado de verdad.
TECLAS = {"Escape": 1, "minus": 12, "equal": 13, "Return": 28, "space": 57, "Up": 103,
          "Left": 105, "Right": 106, "Down": 108, "Tab": 15, "BackSpace": 14}
TECLAS.update({str(n % 10): 2 + (n - 1) for n in range(1, 11)})
for fila, primera in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    TECLAS.update({letra: primera + i for i, letra in enumerate(fila)})
MODIFICADORES = {"shift": (42, 1), "ctrl": (29, 4), "alt": (56, 8)}
COMPUESTAS = {"plus": ("shift", "equal")}


class ErrorWayland(RuntimeError):
    pass


def _cadena(texto):
    datos = texto.encode() + b"\0"
    return struct.pack("=I", len(datos)) + datos + b"\0" * (-len(datos) % 4)


class ConexionWayland:
    """Lo justo del protocolo de cable: ids nuevos, peticiones (con un descriptor si hace
    falta), eventos, el registro de globales y wl_display.sync. `pantalla` es la ruta del
    socket o un nombre en XDG_RUNTIME_DIR."""

    def __init__(self, pantalla=None, plazo=10):
        pantalla = pantalla or os.environ["WAYLAND_DISPLAY"]
        if not os.path.isabs(pantalla):
            pantalla = os.path.join(os.environ["XDG_RUNTIME_DIR"], pantalla)
        self._s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._s.settimeout(plazo)
        self._s.connect(pantalla)
        self._bufer = b""
        self._siguiente = 2
        self._globales = {}
        self._registro = self._nuevo()
        self._enviar(1, _DISPLAY_GET_REGISTRY, struct.pack("=I", self._registro))
        self._ida_y_vuelta()

    def _nuevo(self):
        self._siguiente += 1
        return self._siguiente - 1

    def _enlazar(self, interfaz):
        if interfaz not in self._globales:
            raise ErrorWayland("el compositor no ofrece %s" % interfaz)
        nombre, _ = self._globales[interfaz]
        objeto = self._nuevo()
        self._enviar(self._registro, _REGISTRY_BIND, struct.pack("=I", nombre) +
                     _cadena(interfaz) + struct.pack("=II", 1, objeto))
        return objeto

    def _enviar(self, objeto, codigo, cuerpo=b"", fd=None):
        mensaje = struct.pack("=II", objeto, (8 + len(cuerpo)) << 16 | codigo) + cuerpo
        if fd is None:
            self._s.sendall(mensaje)
        else:
            self._s.sendmsg([mensaje], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                         array.array("i", [fd]))])

    def _leer_evento(self):
        """El siguiente evento; un error del compositor es una excepción, y los globales del
        registro se anotan por el camino."""
        while True:
            if len(self._bufer) >= 8:
                objeto, tam_codigo = struct.unpack_from("=II", self._bufer)
                tam = tam_codigo >> 16
                if len(self._bufer) >= tam:
                    cuerpo = self._bufer[8:tam]
                    self._bufer = self._bufer[tam:]
                    codigo = tam_codigo & 0xFFFF
                    if objeto == 1 and codigo == 0:  # wl_display.error
                        culpable, error, largo = struct.unpack_from("=III", cuerpo)
                        raise ErrorWayland("error %d en el objeto %d: %s" % (
                            error, culpable, cuerpo[12:12 + largo - 1].decode(errors="replace")))
                    if objeto == self._registro and codigo == 0:  # wl_registry.global
                        nombre, largo = struct.unpack_from("=II", cuerpo)
                        interfaz = cuerpo[8:8 + largo - 1].decode()
                        version = struct.unpack_from("=I", cuerpo, 8 + largo + (-largo % 4))[0]
                        self._globales.setdefault(interfaz, (nombre, version))
                    return objeto, codigo, cuerpo
            datos = self._s.recv(65536)
            if not datos:
                raise ErrorWayland("el compositor cerró la conexión")
            self._bufer += datos

    def _ida_y_vuelta(self):
        """wl_display.sync y espera su respuesta: lo pedido antes ya está atendido."""
        llamada = self._nuevo()
        self._enviar(1, _DISPLAY_SYNC, struct.pack("=I", llamada))
        while self._leer_evento()[0] != llamada:
            pass

    def cerrar_conexion(self):
        self._s.close()


class EntradaVirtual(ConexionWayland):
    """Un puntero y un teclado del primer asiento de la pantalla `pantalla` (ruta del socket o
    nombre en XDG_RUNTIME_DIR). Coordenadas de la disposición de salidas, en píxeles."""

    def __init__(self, pantalla=None, ancho=1440, alto=900):
        super().__init__(pantalla)
        self.ancho, self.alto = ancho, alto
        asiento = self._enlazar("wl_seat")
        # El servidor exige los ids nuevos en orden: cada uno se pide justo antes de usarlo.
        gestor = self._enlazar("zwlr_virtual_pointer_manager_v1")
        self._puntero = self._nuevo()
        self._enviar(gestor, _CREAR, struct.pack("=II", asiento, self._puntero))
        gestor = self._enlazar("zwp_virtual_keyboard_manager_v1")
        self._teclado = self._nuevo()
        self._enviar(gestor, _CREAR, struct.pack("=II", asiento, self._teclado))
        mapa = os.memfd_create("mapa-teclado")
        try:
            datos = MAPA_TECLADO.encode() + b"\0"
            os.write(mapa, datos)
            self._enviar(self._teclado, _TECLADO_KEYMAP, struct.pack("=II", 1, len(datos)),
                         fd=mapa)  # 1: XKB_V1
        finally:
            os.close(mapa)
        self._ida_y_vuelta()

    @staticmethod
    def _hora():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    # --- El puntero ---

    def mover(self, x, y):
        self._enviar(self._puntero, _PUNTERO_MOTION_ABSOLUTE, struct.pack(
            "=IIIII", self._hora(), max(0, int(x)), max(0, int(y)), self.ancho, self.alto))
        self._enviar(self._puntero, _PUNTERO_FRAME)
        self._ida_y_vuelta()

    def boton(self, pulsado, boton=BTN_LEFT):
        self._enviar(self._puntero, _PUNTERO_BUTTON,
                     struct.pack("=III", self._hora(), boton, 1 if pulsado else 0))
        self._enviar(self._puntero, _PUNTERO_FRAME)
        self._ida_y_vuelta()

    def clic(self, x, y, veces=1, boton=BTN_LEFT):
        self.mover(x, y)
        for _ in range(veces):
            self.boton(True, boton)
            self.boton(False, boton)

    # --- El teclado ---

    def _tecla(self, codigo, pulsada):
        self._enviar(self._teclado, _TECLADO_KEY,
                     struct.pack("=III", self._hora(), codigo, 1 if pulsada else 0))

    def _modificadores(self, mascara):
        self._enviar(self._teclado, _TECLADO_MODIFIERS, struct.pack("=IIII", mascara, 0, 0, 0))

    def teclas(self, *combinaciones):
        """Pulsa y suelta cada combinación al estilo de xdotool ("ctrl+equal", "alt", "Down"):
        los modificadores primero, la tecla, y al revés al soltar."""
        for combinacion in combinaciones:
            partes = combinacion.split("+")
            mods, tecla = [m.lower() for m in partes[:-1]], partes[-1]
            if tecla in COMPUESTAS:
                extra, tecla = COMPUESTAS[tecla]
                mods.append(extra)
            if tecla.lower() in MODIFICADORES:
                mods.append(tecla.lower())
                tecla = None
            mascara = 0
            for m in mods:
                codigo, bit = MODIFICADORES[m]
                self._tecla(codigo, True)
                mascara |= bit
                self._modificadores(mascara)
            if tecla is not None:
                codigo = TECLAS[tecla] if tecla in TECLAS else TECLAS[tecla.lower()]
                self._tecla(codigo, True)
                self._tecla(codigo, False)
            for m in reversed(mods):
                codigo, bit = MODIFICADORES[m]
                self._tecla(codigo, False)
                mascara &= ~bit
                self._modificadores(mascara)
            self._ida_y_vuelta()

    def cerrar(self):
        try:
            self._enviar(self._puntero, _PUNTERO_DESTROY)
            self._enviar(self._teclado, _TECLADO_DESTROY)
            self._ida_y_vuelta()
        except OSError:
            pass
        finally:
            self._s.close()
