#!/usr/bin/env python3
"""Llamadas en una ventana de verdad, con los dispositivos de captura falsos de WebKit
(TINDA_PRUEBAS_CAPTURA_FALSA=1, solo con el origen de pruebas en esta máquina) y una página
propia en el origen web (llamadas/index.html): la pregunta por el micrófono nombra el origen,
Escape y "No permitir" dan NotAllowedError, "Permitir" da una pista viva y la señal en el
título mientras se captura; "Recordar" sobrevive al reinicio sin pregunta; una segunda
petición espera a la primera; un iframe ajeno no pregunta; lo demás (geolocalización, avisos
de la web) se deniega sin preguntar; la pantalla sin portal del escritorio da un error y el
registro dice qué falta, y con la pantalla falsa, una pista tras preguntar cada vez. La
llamada entre dos conexiones de la página (grupo llamada) pide un motor con WebRTC.

Uso: e2e_llamadas.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import re
import stat
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import (CARPETA_APP, ORIGEN, activar, comprobar, esperar,  # noqa: E402
                   leer_lineas_json)
from e2e_uso import teclas  # noqa: E402

AQUI = os.path.dirname(os.path.abspath(__file__))
ORIGEN_SERIALIZADO = ORIGEN.rstrip("/")
PUERTO_AJENO = 5174


class EntornoLlamadas(arnes.EntornoGuiones):
    """La página de llamadas en el origen (con su cola de guiones) y otro origen para los
    iframes ajenos; el programa, con los dispositivos falsos salvo que se pida otra cosa."""

    def __init__(self, nombre, opciones):
        super().__init__(nombre, opciones)
        self.env["TINDA_PRUEBAS_CAPTURA_FALSA"] = "1"
        self.informe_ajeno = None

    def servir(self):
        raiz = os.path.join(self.dir, "web")
        os.makedirs(raiz)
        for nombre in ("index.html", "ajeno.html"):
            with open(os.path.join(AQUI, "llamadas", nombre), encoding="utf-8") as f:
                texto = f.read().replace("{ORIGEN_AJENO}",
                                         "http://127.0.0.1:%d/" % PUERTO_AJENO)
            with open(os.path.join(raiz, nombre), "w", encoding="utf-8") as f:
                f.write(texto)
        self.servidor_demo(raiz=raiz)
        _, self.informe_ajeno = self.servidor_demo(raiz=raiz, puerto=PUERTO_AJENO)

    def arrancar(self):
        desde = len(self.informes()) if self.informe else 0
        self.arrancar_tinda()
        esperar(lambda: [i for i in self.informes()[desde:] if i.get("evento") == "cargada"],
                60, "la página de llamadas cargada")
        return self.ventana_principal()

    def recargar(self):
        """Un documento nuevo: el motor olvida lo que se contestó en el anterior."""
        desde = len(self.informes())
        self.guion("recargar")
        esperar(lambda: self.de_tipo("cargada", desde), 60, "la página recargada")

    def pedir_pantalla(self):
        """getDisplayMedia desde un clic en la página (el motor pide un gesto)."""
        ventana = self.ventana_principal()
        desde = len(self.informes())
        self.guion("pantalla")
        x, y = ventana[2] + ventana[4] // 2, ventana[3] + ventana[5] // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
        esperar(lambda: arnes.puntero_en(ventana[0], x, y), 15, "el puntero sobre la página")
        subprocess.run(["xdotool", "click", "1"], check=True)
        return desde

    def de_tipo(self, evento, desde=0):
        return [i for i in self.informes()[desde:] if i.get("evento") == evento]

    def capturas(self, desde=0):
        return self.de_tipo("captura", desde)

    def esperar_captura(self, desde, cuantas=1):
        return esperar(lambda: self.capturas(desde)[cuantas - 1:] and self.capturas(desde),
                       60, "la página recibe %d respuesta(s) de captura" % cuantas)

    def dialogos(self):
        """Las preguntas de permiso a la vista: su título lleva el origen entre paréntesis."""
        return [w for w in self.ventanas() if w[1].endswith("(%s)" % ORIGEN_SERIALIZADO)]

    def esperar_dialogo(self, patron):
        d = esperar(lambda: self.dialogos(), 60, "la pregunta de permiso")
        comprobar(len(d) == 1, "una sola pregunta a la vez: %r" % d)
        comprobar(re.search(patron, d[0][1]), "la pregunta dice %r" % d[0][1])
        return d[0]

    def titulo_principal(self):
        v = [w for w in self.ventanas() if w[4] > 600]
        return v[0][1] if v else None

    def ruta_recordados(self):
        return os.path.join(self.carpeta_config, CARPETA_APP, "permisos.json")


def contestar(e, dialogo, *combinaciones):
    activar(dialogo[0])
    teclas(*combinaciones)
    esperar(lambda: not [w for w in e.dialogos() if w[0] == dialogo[0]], 30,
            "la pregunta se cierra")


# Con el foco en "No permitir" (lo de por defecto): Tab lleva a "Permitir"; Mayús+Tab, a la
# casilla de recordar.
PERMITIR = ("Tab", "Return")
PERMITIR_Y_RECORDAR = ("shift+Tab", "space", "Tab", "Tab", "Return")


def comprobar_denegada(captura, que):
    comprobar(not captura["ok"] and captura["error"]["nombre"] == "NotAllowedError",
              "%s: se esperaba NotAllowedError: %r" % (que, captura))


def comprobar_pista(captura, tipo):
    comprobar(captura["ok"] and [p["tipo"] for p in captura["pistas"]] == [tipo] and
              captura["pistas"][0]["estado"] == "live", "se esperaba una pista %s viva: %r"
              % (tipo, captura))


def prueba_microfono(e):
    """La primera petición pregunta, sobre la ventana, nombrando el origen; la página sigue
    funcionando mientras tanto; Escape y "No permitir" deniegan; "Permitir" da una pista viva
    y la señal en el título, que se va al parar la captura."""
    e.servir()
    e.arrancar()
    desde = e.pedir_guion("microfono")
    d = e.esperar_dialogo(r"^¿Permitir el micrófono\? \(http://localhost:5173\)$")
    # La ventana sigue viva: la página atiende otro guion con la pregunta abierta.
    e.guion("eco")
    comprobar(not e.capturas(desde), "la página tuvo respuesta sin contestar el usuario")
    contestar(e, d, "Escape")
    comprobar_denegada(e.esperar_captura(desde)[0], "Escape")

    e.recargar()
    desde = e.pedir_guion("microfono")
    contestar(e, e.esperar_dialogo("micrófono"), "Return")  # Intro: lo de por defecto, no
    comprobar_denegada(e.esperar_captura(desde)[0], "Intro")

    e.recargar()
    desde = e.pedir_guion("microfono")
    contestar(e, e.esperar_dialogo("micrófono"), *PERMITIR)
    comprobar_pista(e.esperar_captura(desde)[0], "audio")
    esperar(lambda: (e.titulo_principal() or "").startswith("● En uso: micrófono"), 30,
            "la señal de captura en el título (hay %r)" % e.titulo_principal())
    e.guion("parar")
    esperar(lambda: e.titulo_principal() == "Tinda", 30,
            "la señal se va al parar (hay %r)" % e.titulo_principal())
    # Sin "recordar", nada guardado: tras reiniciar vuelve a preguntar. (Mientras tanto el
    # motor mismo recuerda el "sí" para ese origen en la vista, aun recargando.)
    comprobar(not os.path.exists(e.ruta_recordados()), "se guardó sin pedirlo")
    comprobar(e.terminar_tinda() == 0, "salida ordenada")
    e.arrancar()
    desde = e.pedir_guion("microfono")
    contestar(e, e.esperar_dialogo("micrófono"), "Escape")
    comprobar_denegada(e.esperar_captura(desde)[0], "otra vez")


def prueba_recordar(e):
    """"Recordar" guarda la respuesta en permisos.json (solo del usuario) y, tras reiniciar,
    el micrófono llega sin pregunta; un archivo dañado vuelve a preguntar."""
    e.servir()
    e.arrancar()
    desde = e.pedir_guion("microfono")
    contestar(e, e.esperar_dialogo("micrófono"), *PERMITIR_Y_RECORDAR)
    comprobar_pista(e.esperar_captura(desde)[0], "audio")
    ruta = e.ruta_recordados()
    comprobar(stat.S_IMODE(os.stat(ruta).st_mode) == 0o600, "permisos.json no es 0600")
    with open(ruta) as f:
        guardado = json.load(f)
    comprobar(guardado["recordados"] == [{"origen": ORIGEN_SERIALIZADO, "tipo": "microfono",
                                          "permitir": True}], "guardado: %r" % guardado)

    comprobar(e.terminar_tinda() == 0, "salida ordenada")
    e.arrancar()
    desde = e.pedir_guion("microfono")
    comprobar_pista(e.esperar_captura(desde)[0], "audio")
    comprobar(not e.dialogos(), "preguntó con la respuesta recordada")
    # La cámara no estaba recordada: pregunta.
    desde = e.pedir_guion("camara")
    contestar(e, e.esperar_dialogo("cámara"), "Escape")
    comprobar_denegada(e.esperar_captura(desde)[0], "cámara")

    comprobar(e.terminar_tinda() == 0, "salida ordenada")
    with open(ruta, "w") as f:
        f.write('{"version":1,"recordados":[{"origen":"%s","tipo":"microfono","permitir":tr'
                % ORIGEN_SERIALIZADO)
    e.arrancar()
    desde = e.pedir_guion("microfono")
    contestar(e, e.esperar_dialogo("micrófono"), "Escape")
    comprobar_denegada(e.esperar_captura(desde)[0], "archivo dañado")
    comprobar("permisos recordados dañados" in e.registro(), "el registro no dice que estaba dañado")


def prueba_espera(e):
    """Una segunda petición con la pregunta abierta espera a la respuesta, sin otro diálogo."""
    e.servir()
    e.arrancar()
    desde = e.pedir_guion("dos")
    d = e.esperar_dialogo("micrófono")
    e.guion("eco")
    comprobar(len(e.dialogos()) == 1, "dos preguntas a la vez: %r" % e.dialogos())
    contestar(e, d, "Escape")
    d = e.esperar_dialogo("cámara")
    contestar(e, d, *PERMITIR)
    capturas = {c["accion"]: c for c in e.esperar_captura(desde, 2)}
    comprobar_denegada(capturas["microfono"], "la primera")
    comprobar_pista(capturas["camara"], "video")
    esperar(lambda: (e.titulo_principal() or "").startswith("● En uso: cámara"), 30,
            "la señal de la cámara (hay %r)" % e.titulo_principal())


def prueba_ajenos(e):
    """Un iframe de otro origen no pregunta (el micrófono le llega denegado); la geolocalización
    y los avisos de la web se deniegan sin preguntar, y el registro lo dice una vez."""
    e.servir()
    e.arrancar()
    e.guion("iframe")
    a = esperar(lambda: [i for i in leer_lineas_json(e.informe_ajeno)
                         if i.get("evento") == "captura_ajena"], 60, "el iframe ajeno informa")
    comprobar(not a[0]["ok"] and a[0]["error"]["nombre"] == "NotAllowedError",
              "el iframe ajeno: %r" % a[0])
    comprobar(not e.dialogos(), "se preguntó por el iframe ajeno")

    for _ in range(2):
        desde = len(e.informes())
        e.guion("otros")
        r = esperar(lambda: e.de_tipo("otros", desde), 60, "geolocalización y avisos")[0]
        comprobar(r["geolocalizacion"] == "error 1" and r["notificacion"] == "denied",
                  "lo demás: %r" % r)
    comprobar(not e.dialogos(), "se preguntó por algo que no es captura")
    esperar(lambda: "permiso denegado: geolocalizacion" in e.registro(), 30,
            "el registro dice lo denegado")
    registro = e.registro()
    for tipo in ("geolocalizacion",):
        veces = registro.count("permiso denegado: %s:" % tipo)
        comprobar(veces == 1, "%s registrado %d veces" % (tipo, veces))


def prueba_llamada(e):
    """Una llamada entre dos conexiones de la página: el canal de datos lleva el mensaje y la
    otra conexión recibe la pista de audio del micrófono (recordado de antes). Pide un motor
    con WebRTC: el de Debian 12 no lo trae (no hay RTCPeerConnection), y falla diciéndolo."""
    os.makedirs(os.path.dirname(e.ruta_recordados()), exist_ok=True)
    with open(e.ruta_recordados(), "w") as f:
        json.dump({"version": 1, "recordados": [
            {"origen": ORIGEN_SERIALIZADO, "tipo": "microfono", "permitir": True}]}, f)
    e.servir()
    e.arrancar()
    comprobar(e.de_tipo("cargada")[0]["webrtc"], "el motor no tiene WebRTC (RTCPeerConnection)")
    desde = len(e.informes())
    e.guion("llamada")
    r = esperar(lambda: e.de_tipo("llamada", desde), 90, "la llamada")[0]
    comprobar(r["ok"] and r["mensaje"] == "hola" and r["pista"] == "audio" and
              r["estado_pista"] == "live", "la llamada: %r" % r)


def prueba_pantalla(e):
    """Compartir pantalla pregunta cada vez, sin casilla de recordar; con la pantalla falsa del
    motor, una pista de vídeo."""
    e.servir()
    e.arrancar()
    for _ in range(2):
        e.recargar()
        desde = e.pedir_pantalla()
        contestar(e, e.esperar_dialogo(r"^¿Compartir la pantalla\?"), *PERMITIR)
        comprobar_pista(e.esperar_captura(desde)[0], "video")
    comprobar(not os.path.exists(e.ruta_recordados()), "la pantalla se guardó")


def prueba_pantalla_sin_portal(e):
    """Sin portal del escritorio en el bus (y sin la pantalla falsa) el registro dice qué falta
    desde el arranque, y la página recibe un error al momento, sin pregunta."""
    del e.env["TINDA_PRUEBAS_CAPTURA_FALSA"]
    e.servir()
    e.arrancar()
    esperar(lambda: "falta el portal del escritorio org.freedesktop.portal.ScreenCast" in
            e.registro(), 30, "el registro dice qué falta")
    desde = e.pedir_pantalla()
    c = e.esperar_captura(desde)[0]
    # WebKitGTK 2.50 busca la pantalla en el portal antes de pedir permiso: sin él, su error.
    comprobar(not c["ok"] and c["error"]["nombre"] in ("NotAllowedError", "OverconstrainedError"),
              "sin portal: %r" % c)
    comprobar(not e.dialogos(), "preguntó sin portal")
    comprobar(e.registro().count("falta el portal del escritorio") == 1,
              "lo que falta se registra una vez")


PRUEBAS = {
    "microfono": prueba_microfono,
    "microfono_wayland": prueba_microfono,
    "recordar": prueba_recordar,
    "espera": prueba_espera,
    "ajenos": prueba_ajenos,
    # Solo a mano: el WebKitGTK 2.50 de Debian 12 está compilado sin WebRTC.
    "llamada": prueba_llamada,
    "pantalla": prueba_pantalla,
    "pantalla_sin_portal": prueba_pantalla_sin_portal,
}

if __name__ == "__main__":
    arnes.principal(PRUEBAS, EntornoLlamadas)
