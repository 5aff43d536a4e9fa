#!/usr/bin/env python3
"""El uso de cada día en una ventana de verdad, con una página propia en el origen web
(uso_diario.html): deshacer y rehacer por teclado sin quitarle la tecla a la página, la
ortografía con su sugerencia en el menú del botón derecho (sin atrás ni recargar en el de
fondo), la pantalla completa sin los botones propios (captura), y navigator.language válido
con LANG=C.UTF-8. Deshacer y la pantalla completa también bajo Wayland (los grupos *_wayland).

Uso: e2e_uso.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import http.server
import os
import re
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
import e2e_menu  # noqa: E402
from arnes import (ORIGEN, WAYLAND, activar, clic, comprobar, esperar,  # noqa: E402
                   esperar_carga, leer_lineas_json)

AQUI = os.path.dirname(os.path.abspath(__file__))
# Donde se pintan los tres botones propios, desde la esquina del contenido (x, y, ancho, alto).
ZONA_BOTONES = (16, 14, 62, 16)


def servir_pagina(e, puerto_eco=None):
    """uso_diario.html como index.html del origen; devuelve el archivo de informes."""
    raiz = os.path.join(e.dir, "web")
    os.makedirs(raiz)
    with open(os.path.join(AQUI, "uso_diario.html"), encoding="utf-8") as f:
        pagina = f.read()
    if puerto_eco is not None:
        pagina = pagina.replace("{PUERTO_ECO}", str(puerto_eco))
    with open(os.path.join(raiz, "index.html"), "w", encoding="utf-8") as f:
        f.write(pagina)
    _, informe = e.servidor_demo(raiz=raiz)
    return informe


def de_tipo(e, evento):
    return [i for i in leer_lineas_json(e.informe) if i.get("evento") == evento]


def valor(e, id_):
    """El último valor que la página contó del campo `id_` (por orden de la página)."""
    v = sorted((i for i in de_tipo(e, "valor") if i["id"] == id_), key=lambda i: i["n"])
    return v[-1]["valor"] if v else None


def esperar_valor(e, id_, esperado, que):
    esperar(lambda: valor(e, id_) == esperado, 15,
            "%s: %r en #%s (hay %r)" % (que, esperado, id_, valor(e, id_)))


# --- Entrada: xdotool bajo X, ratón y teclado virtuales bajo Wayland ---

_entrada = []


def entrada():
    if not _entrada:
        from entrada_wayland import EntradaVirtual
        _entrada.append(EntradaVirtual())
    return _entrada[0]


def teclas(*combinaciones):
    if WAYLAND:
        entrada().teclas(*combinaciones)
    else:
        subprocess.run(["xdotool", "key", *combinaciones], check=True)


def escribir(texto):
    if WAYLAND:
        entrada().teclas(*("space" if c == " " else c for c in texto))
    else:
        subprocess.run(["xdotool", "type", "--delay", "20", texto], check=True)


def borde(ventana, carga):
    return (ventana[4] - carga["rects"]["barra-titulo"]["ancho"]) / 2


def encima(e):
    """El elemento sobre el que la página vio entrar el puntero la última vez."""
    v = sorted(de_tipo(e, "encima"), key=lambda i: i["n"])
    return v[-1]["id"] if v else None


def pulsar(e, ventana, carga, id_, boton=1, dx=None):
    """Clic en el elemento `id_` (en su centro, o a dx px de su borde izquierdo)."""
    r = dict(carga["rects"][id_])
    if dx is not None:
        r["x"], r["ancho"] = r["x"] + dx, 0
    if WAYLAND:
        # El botón solo se pulsa cuando la página ya ve el puntero encima: con la máquina
        # cargada, un clic enviado antes se perdía sin que la página supiera nada.
        b = borde(ventana, carga)
        x, y = ventana[2] + b + r["x"] + r["ancho"] / 2, ventana[3] + b + r["y"] + r["alto"] / 2
        entrada().mover(x, y)
        esperar(lambda: encima(e) == id_, 15, "el puntero sobre #%s (está sobre %r)"
                % (id_, encima(e)))
        entrada().clic(x, y)
        return
    if boton == 1:
        clic(ventana, carga["rects"]["barra-titulo"]["ancho"], r)
        return
    clic_sin_pulsar(ventana, carga, r)
    subprocess.run(["xdotool", "click", str(boton)], check=True)


def clic_sin_pulsar(ventana, carga, r):
    b = borde(ventana, carga)
    px, py = int(ventana[2] + b + r["x"] + r["ancho"] / 2), int(ventana[3] + b + r["y"]
                                                                + r["alto"] / 2)
    subprocess.run(["xdotool", "mousemove", "--sync", str(px), str(py)], check=True)
    esperar(lambda: arnes.puntero_en(ventana[0], px, py), 15, "el puntero en %d,%d" % (px, py))


def enfocar_campo(e, ventana, carga, id_):
    antes = len([i for i in de_tipo(e, "foco") if i["id"] == id_])
    pulsar(e, ventana, carga, id_)
    esperar(lambda: len([i for i in de_tipo(e, "foco") if i["id"] == id_]) > antes, 15,
            "el foco en #%s" % id_)


def arrancar(e, puerto_eco=None):
    servir_pagina(e, puerto_eco)
    e.arrancar_tinda()
    carga = esperar_carga(e.informe, ORIGEN)
    ventana = e.ventana_principal()
    activar(ventana[0])
    if WAYLAND:
        esperar(lambda: next((n.get("focused") for n in arnes.ventanas_sway()
                              if str(n["id"]) == ventana[0]), False), 15,
                "la ventana tiene el foco")
    return carga, ventana


# --- Grupos ---

def prueba_deshacer(e):
    """Ctrl+Z deshace lo escrito, Ctrl+Shift+Z y Ctrl+Y lo rehacen; en el campo donde la página
    atiende Ctrl+Z ella recibe la tecla y el programa no deshace nada. Cortar y pegar siguen."""
    carga, ventana = arrancar(e)
    enfocar_campo(e, ventana, carga, "texto")
    escribir("hola")
    esperar_valor(e, "texto", "hola", "lo escrito")
    teclas("ctrl+z")
    esperar_valor(e, "texto", "", "Ctrl+Z deshace")
    teclas("ctrl+shift+z")
    esperar_valor(e, "texto", "hola", "Ctrl+Shift+Z rehace")
    teclas("ctrl+z")
    esperar_valor(e, "texto", "", "Ctrl+Z otra vez")
    teclas("ctrl+y")
    esperar_valor(e, "texto", "hola", "Ctrl+Y rehace")
    # Cortar y pegar, del motor, como antes.
    teclas("ctrl+a", "ctrl+x")
    esperar_valor(e, "texto", "", "Ctrl+A y Ctrl+X cortan")
    teclas("ctrl+v", "ctrl+v")
    esperar_valor(e, "texto", "holahola", "Ctrl+V pega")

    enfocar_campo(e, ventana, carga, "propio")
    escribir("abc")
    esperar_valor(e, "propio", "abc", "lo escrito en el campo de la página")
    teclas("ctrl+z")
    esperar(lambda: de_tipo(e, "tecla_propia"), 15, "la página recibe su Ctrl+Z")
    # Después, una tecla más: si el programa hubiera deshecho, ya se habría contado antes.
    escribir("d")
    esperar_valor(e, "propio", "abcd", "el campo de la página sigue con lo escrito")
    # Los informes llegan en paralelo: en el orden de la página.
    comprobar([i["valor"] for i in sorted(de_tipo(e, "valor"), key=lambda i: i["n"])
               if i["id"] == "propio"] == ["a", "ab", "abc", "abcd"],
              "el programa tocó el campo de la página: %r" % de_tipo(e, "valor"))


def prueba_ortografia(e):
    """Con el inglés de EE. UU. (el diccionario de la máquina de pruebas): la palabra mal escrita
    sale con sus sugerencias en el menú del botón derecho, y elegir la primera la cambia. El menú
    del fondo de la página no tiene atrás, adelante ni recargar: no sale."""
    e.env["LANGUAGE"] = "en_US"
    carga, ventana = arrancar(e)

    enfocar_campo(e, ventana, carga, "texto")
    escribir("speling ")
    esperar_valor(e, "texto", "speling ", "lo escrito")

    # El fondo: sin menú (antes: atrás, adelante y recargar). La página ve su contextmenu; un
    # menú abierto se quedaría el clic siguiente, y el de la palabra no llegaría a la página.
    pulsar(e, ventana, carga, "fondo", boton=3)
    esperar(lambda: len(de_tipo(e, "menu_contextual")) == 1, 15, "contextmenu en el fondo")
    # Botón derecho sobre la palabra: el motor la selecciona y pone las sugerencias primero.
    pulsar(e, ventana, carga, "texto", boton=3, dx=30)
    esperar(lambda: len(de_tipo(e, "menu_contextual")) == 2, 15,
            "contextmenu en la palabra (el del fondo abrió un menú: %r)" % de_tipo(e, "menu_contextual"))
    esperar(lambda: e2e_menu.menus_abiertos(e), 15, "el menú de la palabra abierto")
    teclas("Down", "Return")
    esperar(lambda: valor(e, "texto") not in ("speling ", None), 15,
            "la sugerencia sustituye la palabra (hay %r)" % valor(e, "texto"))
    # Cuál es la primera la decide hunspell ("spieling" con el en_US de Debian 12).
    comprobar(re.fullmatch(r"[a-z]+ ", valor(e, "texto")),
              "la sugerencia dio %r" % valor(e, "texto"))
    comprobar(len(arnes.cargas(e.informe, ORIGEN)) == 1,
              "la página se recargó: %r" % arnes.cargas(e.informe, ORIGEN))
    comprobar(re.search(r"ortografía: en_US\b", e.registro()),
              "el registro no dice la ortografía en en_US:\n%s" % e.registro())


def zona_de_botones(ruta, x, y):
    return arnes.desviacion_de_region(ruta, int(x + ZONA_BOTONES[0]), int(y + ZONA_BOTONES[1]),
                                      ZONA_BOTONES[2], ZONA_BOTONES[3])


def prueba_pantalla_completa(e):
    """requestFullscreen de la página y F11: la ventana ocupa la pantalla y donde estaban los
    botones solo hay página (captura); la orden de la barra de la página no maximiza (409). Al
    salir vuelven los botones."""
    carga, ventana = arrancar(e)
    b = borde(ventana, carga)
    captura = os.path.join(e.opciones.salida, "e2e_uso_pantalla_completa_%s.png"
                           % ("wayland" if WAYLAND else "x11"))

    def botones_visibles(x, y):
        comprobar(arnes.captura_pantalla(captura), "sin captura")
        return zona_de_botones(captura, x, y) > 0.02

    esperar(lambda: botones_visibles(ventana[2] + b, ventana[3] + b), 15,
            "los botones propios se ven antes de la pantalla completa")

    def completa():
        return next((i for i in reversed(de_tipo(e, "completa"))), None)

    pulsar(e, ventana, carga, "completa")
    esperar(lambda: (completa() or {}).get("dentro"), 15, "la página entra en pantalla completa")
    esperar(lambda: (e.geometria(ventana[0]) or (0,) * 6)[4:] == (1440, 900), 15,
            "la ventana ocupa la pantalla (%r)" % (e.geometria(ventana[0]),))
    esperar(lambda: not botones_visibles(0, 0), 15, "sin botones a pantalla completa")
    comprobar(completa()["maximizar"] == 409,
              "la barra de la página maximiza a pantalla completa: %r" % completa())

    teclas("Escape")
    esperar(lambda: completa() and completa()["dentro"] is False, 15, "Escape sale")
    esperar(lambda: (e.geometria(ventana[0]) or (0,) * 6)[4] < 1440, 15, "la ventana vuelve")
    ventana = e.geometria(ventana[0])
    esperar(lambda: botones_visibles(ventana[2] + b, ventana[3] + b), 15,
            "los botones vuelven al salir")

    if WAYLAND:
        return
    # F11 (el menú): lo mismo sin que la página lo pida.
    teclas("F11")
    esperar(lambda: (e.geometria(ventana[0]) or (0,) * 6)[4:] == (1440, 900), 15,
            "F11 pone la ventana a pantalla completa")
    esperar(lambda: not botones_visibles(0, 0), 15, "sin botones con F11")
    teclas("F11")
    esperar(lambda: (e.geometria(ventana[0]) or (0,) * 6)[4] < 1440, 15, "F11 la devuelve")
    ventana = e.geometria(ventana[0])
    esperar(lambda: botones_visibles(ventana[2] + b, ventana[3] + b), 15,
            "los botones vuelven tras F11")


class Eco(http.server.BaseHTTPRequestHandler):
    cabeceras = []

    def do_GET(self):
        Eco.cabeceras.append(self.headers.get("Accept-Language"))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def prueba_idioma(e):
    """Con LANG=C.UTF-8 y sin LANGUAGE, navigator.language es el idioma de la interfaz ("es"),
    Intl lo acepta y Accept-Language lo lleva; con LANGUAGE=pt_BR:en:C, "pt-BR" y luego "en"."""
    servidor = http.server.HTTPServer(("127.0.0.1", 0), Eco)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    try:
        comprobar(e.env.get("LANG") == "C.UTF-8" and "LANGUAGE" not in e.env,
                  "el entorno de la prueba: LANG=%r LANGUAGE=%r"
                  % (e.env.get("LANG"), e.env.get("LANGUAGE")))
        servir_pagina(e, servidor.server_address[1])
        casos = [(None, ["es"]), ("pt_BR:en:C", ["pt-BR", "en"])]
        for n, (language, esperados) in enumerate(casos, 1):
            if language:
                e.env["LANGUAGE"] = language
            e.arrancar_tinda()
            carga = esperar_carga(e.informe, ORIGEN, cuantas=n)
            # WebKit da en navigator.languages solo el primero; la lista entera va en
            # Accept-Language.
            comprobar([i.lower() for i in carga["idiomas"]] == [esperados[0].lower()]
                      and carga["idioma"].lower() == esperados[0].lower(),
                      "navigator.language(s) con LANGUAGE=%r: %r %r"
                      % (language, carga["idioma"], carga["idiomas"]))
            comprobar(carga["intl"] == "ok", "Intl con %r: %s" % (carga["idioma"], carga["intl"]))
            esperar(lambda: len(Eco.cabeceras) >= n, 15, "la petición al eco")
            pedido = [t.split(";")[0].strip().lower() for t in Eco.cabeceras[n - 1].split(",")]
            comprobar(pedido == [i.lower() for i in esperados],
                      "Accept-Language con LANGUAGE=%r: %r" % (language, Eco.cabeceras[n - 1]))
            if n < len(casos):
                comprobar(e.terminar_tinda() == 0, "tinda no salió bien")
    finally:
        servidor.shutdown()
        servidor.server_close()


PRUEBAS = {
    "deshacer": prueba_deshacer,
    "deshacer_wayland": prueba_deshacer,
    "ortografia": prueba_ortografia,
    "pantalla_completa": prueba_pantalla_completa,
    "pantalla_completa_wayland": prueba_pantalla_completa,
    "idioma": prueba_idioma,
}

if __name__ == "__main__":
    arnes.principal(PRUEBAS)
