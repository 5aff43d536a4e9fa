#!/usr/bin/env python3
"""Pruebas de extremo a extremo del puente de la página: comandos, eventos y reglas de acceso
con el programa `tinda` de verdad bajo Xvfb y openbox, contra la web de demostración.

La prueba no ejecuta nada en la página: le pide guiones con nombre por la cola del servidor de
la demo (arnes.EntornoGuiones).

Uso: e2e_puente.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import (CARPETA_APP, ORIGEN, PUERTO, activar, arrancar_xcompmgr,  # noqa: E402
                   buscar_ventanas, clic, clic_en, comprobar, comprobar_tabla, compositor_activo,
                   esperar, esperar_carga, resultados)

VERSION = {"version": "0.4.2", "plataforma": "linux"}
LANZADOR = "application://app.tinda.escritorio.desktop"
RUTA_INSIGNIA = "/com/canonical/unity/launcherentry/tinda"
NOMBRE_BUS = "app.tinda.escritorio"


def llega_al_cuerpo(v):
    """Pasa la decodificación de argumentos; lo que conteste el cuerpo es cosa de su módulo."""
    return not (isinstance(v, str) and v.startswith("argumento `"))


def decodificacion(clave, comando):
    """Comprobador de un error de decodificación: el prefijo fijo y algún motivo detrás."""
    prefijo = "argumento `%s` no válido para el comando `%s`: " % (clave, comando)
    return lambda v: isinstance(v, str) and v.startswith(prefijo) and len(v) > len(prefijo)


class MonitorInsignia(arnes.MonitorBus):
    """Las señales com.canonical.Unity.LauncherEntry del bus de la prueba."""

    def __init__(self, e):
        self._actual = None
        super().__init__(e, "type='signal',interface='com.canonical.Unity.LauncherEntry'")
        self.env = e.env
        # Una señal propia en otra ruta dice que el monitor ya escucha.
        esperar(lambda: self._sonda() or self.sondas(), 15, "dbus-monitor escuchando")

    def _sonda(self):
        subprocess.run(["gdbus", "emit", "--session", "--object-path", "/prueba/insignia",
                        "--signal", "com.canonical.Unity.LauncherEntry.Update", "'sonda'",
                        "@a{sv} {}"], env=self.env, capture_output=True, check=True)

    def sondas(self):
        return [s for s in self.todas() if s["ruta"] == "/prueba/insignia"]

    def al_dia(self):
        """Vuelve cuando el monitor ha visto toda señal que el programa mandó antes. La
        respuesta a un Ping sale por su conexión detrás de lo que ya había mandado, y el bus
        reparte en orden: la sonda emitida después llega al monitor detrás de esas señales."""
        r = subprocess.run(["gdbus", "call", "--session", "--dest", NOMBRE_BUS, "--object-path",
                            "/", "--method", "org.freedesktop.DBus.Peer.Ping"], env=self.env,
                           capture_output=True, text=True, timeout=30)
        comprobar(r.returncode == 0, "Ping al programa: %s" % r.stderr)
        vistas = len(self.sondas())
        self._sonda()
        esperar(lambda: self.sondas()[vistas:], 15, "la sonda tras el Ping")

    def leer_linea(self, linea):
        if linea.startswith("signal "):
            if self._actual:
                self._cerrar(self._actual)
            ruta = re.search(r"path=([^;]*);", linea)
            miembro = re.search(r"member=(\S+)", linea)
            self._actual = {"ruta": ruta.group(1) if ruta else None,
                            "miembro": miembro.group(1) if miembro else None, "texto": ""}
        elif self._actual is not None:
            self._actual["texto"] += linea
            # El diccionario se cierra con "]" a su altura: la señal está completa.
            if linea.strip() == "]":
                self._cerrar(self._actual)
                self._actual = None

    def _cerrar(self, s):
        texto = s.pop("texto")
        cadena = re.search(r'^\s*string "([^"]*)"', texto, re.M)
        s["lanzador"] = cadena.group(1) if cadena else None
        cuenta = re.search(r'string "count"\s*variant\s+int64 (-?\d+)', texto)
        visible = re.search(r'string "count-visible"\s*variant\s+boolean (\w+)', texto)
        s["count"] = int(cuenta.group(1)) if cuenta else None
        s["count-visible"] = visible.group(1) == "true" if visible else None
        self.anotar(s)

    def del_programa(self):
        return [s for s in self.todas() if s["ruta"] == RUTA_INSIGNIA]


# --- Casos de los comandos (los argumentos, como en el guion "puente_basico" de la demo) ---

LARGA = "https://ejemplo.invalid/" + "a" * 4099
# No es texto: abrir un texto terminado pregunta antes (puede ser un guion) y el guion esperaría.
DESCARGA = "http://localhost:5173/archivos/mediano.bin"

CASOS_BASICOS = [
    ("tinda_version", {}, True, VERSION),
    ("tinda_version", {"sobra": 1}, True, VERSION),
    ("tinda_transparencia_reducida", {}, True, False),
    ("tinda_vidrio_estado", {}, True, {"activo": True, "tipo": "ninguno", "intensidad": 70}),
    ("tinda_no_leidos", {"total": 7}, True, None),
    ("tinda_no_leidos", {"total": -1}, False, "total_no_valido"),
    ("tinda_no_leidos", {"total": 3.5}, False, decodificacion("total", "tinda_no_leidos")),
    ("tinda_no_leidos", {"total": "7"}, False, decodificacion("total", "tinda_no_leidos")),
    ("tinda_no_leidos", {"total": None}, False, decodificacion("total", "tinda_no_leidos")),
    ("tinda_no_leidos", {}, False, decodificacion("total", "tinda_no_leidos")),
    ("tinda_no_leidos", [7], False, decodificacion("total", "tinda_no_leidos")),
    ("tinda_abrir_fuera", {"url": "https://ejemplo.invalid/puente?a=1"}, True, None),
    ("tinda_abrir_fuera", {"url": "HTTP://Ejemplo.INVALID:80/x/../y"}, True, None),
    ("tinda_abrir_fuera", {"url": "mailto:ana@ejemplo.invalid"}, False, "url_no_valida"),
    ("tinda_abrir_fuera", {"url": "tinda://abrir?a=1"}, False, "url_no_valida"),
    ("tinda_abrir_fuera", {"url": "file:///etc/passwd"}, False, "url_no_valida"),
    ("tinda_abrir_fuera", {"url": "https://ana:clave@ejemplo.invalid/"}, False, "url_no_valida"),
    ("tinda_abrir_fuera", {"url": LARGA}, False, "url_no_valida"),
    ("tinda_abrir_fuera", {"url": 5}, False, decodificacion("url", "tinda_abrir_fuera")),
    ("tinda_vidrio", {"activo": True, "intensidad": 101}, False, "intensidad_no_valida"),
    ("tinda_vidrio", {"activo": True, "intensidad": -1}, False, "intensidad_no_valida"),
    ("tinda_vidrio", {"activo": "sí"}, False, decodificacion("activo", "tinda_vidrio")),
    ("tinda_vidrio", {"activo": False, "intensidad": 30}, True,
     {"activo": False, "tipo": "ninguno", "intensidad": 30}),
    ("tinda_vidrio", {"activo": True}, True,
     {"activo": True, "tipo": "ninguno", "intensidad": 30}),
    ("tinda_vidrio_estado", {}, True, {"activo": True, "tipo": "ninguno", "intensidad": 30}),
    ("tinda_tema", {"oscuro": "sí"}, False, decodificacion("oscuro", "tinda_tema")),
    ("tinda_tema", {"oscuro": False}, True, None),
    ("tinda_inexistente", {}, False, "comando tinda_inexistente no encontrado"),
    ("tinda_notificar", {"titulo": "Ana", "cuerpo": "Hola", "destino": "/c/ana"}, None,
     llega_al_cuerpo),
    ("tinda_notificar", {"titulo": "Ana"}, False, decodificacion("cuerpo", "tinda_notificar")),
    ("tinda_permiso_notificaciones", {}, False,
     decodificacion("pedir", "tinda_permiso_notificaciones")),
    ("tinda_permiso_notificaciones", {"pedir": False}, None, llega_al_cuerpo),
    ("tinda_descarga_iniciar", {"url": DESCARGA, "nombre": "mediano.bin",
                                "archivo": "mediano.bin"}, None, llega_al_cuerpo),
    ("tinda_descarga_iniciar", {"url": DESCARGA, "nombre": "mediano.bin",
                                "archivo": "mediano.bin", "total": -5}, False,
     decodificacion("total", "tinda_descarga_iniciar")),
    ("tinda_descarga_abrir", {"id": "d1"}, None, llega_al_cuerpo),
    ("tinda_descarga_abrir", {}, False, decodificacion("id", "tinda_descarga_abrir")),
    ("tinda_descarga_cancelar", {"id": "d1"}, None, llega_al_cuerpo),
    ("tinda_descarga_mostrar", {"id": "d1"}, None, llega_al_cuerpo),
    ("tinda_descarga_quitar", {"id": "d1"}, None, llega_al_cuerpo),
    ("tinda_descarga_reintentar", {"id": "d1", "url": DESCARGA}, None, llega_al_cuerpo),
    ("tinda_descargas_limpiar", {}, None, llega_al_cuerpo),
    ("tinda_descargas_lista", {}, None, llega_al_cuerpo),
]

# (total pedido, ok, señal esperada como (count, count-visible) o None si no hay señal)
CASOS_INSIGNIA = [(7, True, (7, True)), (0, True, (0, False)), (99, True, (99, True)),
                  (100, True, (100, True)), (250, True, (100, True)), (-1, False, None),
                  (1, True, (1, True))]


def prueba_comandos(e):
    """Cada comando con argumentos buenos y malos; la insignia como señal del bus; abrir fuera
    con el navegador falso, y sin navegador; la llamada en segundo plano no retiene a otra."""
    monitor = MonitorInsignia(e)
    e.arrancar_con_web()

    informes = e.guion("puente_basico")
    comprobar_tabla(informes, CASOS_BASICOS)
    esperar(lambda: len(e.abiertos()) >= 2, 15, "el navegador falso recibe las dos direcciones")
    # Cada dirección la abre otro proceso del navegador falso: el orden de llegada no cuenta.
    comprobar(sorted(e.abiertos()) == ["http://ejemplo.invalid/y",
                                       "https://ejemplo.invalid/puente?a=1"],
              "se abrió fuera: %r" % e.abiertos())
    vidrio = esperar(lambda: e.eventos("tinda:vidrio")[1:], 15, "dos eventos tinda:vidrio")
    comprobar(e.eventos("tinda:vidrio") == [c[3] for c in CASOS_BASICOS
                                             if c[0] == "tinda_vidrio" and c[2]],
              "eventos tinda:vidrio: %r" % vidrio)
    guardados = e.ajustes() or {}
    comprobar((guardados.get("vidrio"), guardados.get("intensidad")) == (True, 30),
              "ajustes.json: %r" % guardados)
    esperar(lambda: monitor.del_programa(), 15, "la señal de la insignia")
    comprobar([(s["count"], s["count-visible"]) for s in monitor.del_programa()] == [(7, True)],
              "señales de la insignia del guion básico: %r" % monitor.del_programa())

    antes = len(monitor.del_programa())
    informes = e.guion("insignia")
    comprobar_tabla(informes, [("tinda_no_leidos", {"total": t}, ok,
                                None if ok else "total_no_valido")
                               for t, ok, _ in CASOS_INSIGNIA])
    esperadas = [s for _, _, s in CASOS_INSIGNIA if s]
    senales = esperar(lambda: monitor.del_programa()[antes:][len(esperadas) - 1:] and
                      monitor.del_programa()[antes:], 15, "las señales de la insignia")
    comprobar([(s["count"], s["count-visible"]) for s in senales] == esperadas,
              "señales de la insignia: %r" % senales)
    comprobar({(s["lanzador"], s["miembro"]) for s in senales} == {(LANZADOR, "Update")},
              "lanzador o miembro de la señal: %r" % senales)

    # La llamada que contesta desde un hilo de trabajo no retiene a la que va detrás: las dos
    # contestan, cada una con lo suyo (el orden de llegada no se fija).
    informes = e.guion("permiso_no_bloquea")
    contestadas = {r["nombre"]: r for r in resultados(informes)}
    comprobar(sorted(contestadas) == ["tinda_permiso_notificaciones", "tinda_version"],
              "llamadas a la vez: %r" % resultados(informes))
    comprobar(contestadas["tinda_version"]["valor"] == VERSION,
              "tinda_version junto al permiso: %r" % contestadas["tinda_version"])
    comprobar(llega_al_cuerpo(contestadas["tinda_permiso_notificaciones"]["valor"]),
              "permiso: %r" % contestadas["tinda_permiso_notificaciones"])

    # Sin navegador por defecto el lanzamiento falla: "no_se_abrio". GIO se entera del cambio
    # de archivos cuando quiere; se repite hasta que lo ve.
    os.remove(os.path.join(e.env["XDG_CONFIG_HOME"], "mimeapps.list"))
    os.remove(os.path.join(e.env["XDG_DATA_HOME"], "applications", "grabador-e2e.desktop"))
    def sin_navegador():
        r = resultados(e.guion("abrir_fuera"))[0]
        return r if r["ok"] is False else None
    r = esperar(sin_navegador, 30, "tinda_abrir_fuera sin navegador contesta con error")
    comprobar(r["valor"] == "no_se_abrio", "error sin navegador: %r" % r)


def prueba_rechazos(e):
    """Marcos de otro origen, uno con sandbox y un fetch no-cors de la página: nada pasa el
    puente ni tiene efecto (ni vidrio, ni insignia, ni ajustes, ni eventos)."""
    monitor = MonitorInsignia(e)
    puerto_ajeno, _ = e.servidor_demo(puerto=0)
    e.arrancar_con_web()
    ajustes_antes = e.ajustes()

    informes = e.guion("rechazos", puerto_ajeno=puerto_ajeno)
    rechazos = [i for i in informes if i.get("evento") == "rechazo"]
    por_marco = {}
    for r in rechazos:
        por_marco.setdefault(r["marco"], []).append(r)
    comprobar(sorted(por_marco) == ["mismo-origen", "no-cors", "otro-host", "otro-puerto",
                                    "sandbox"], "marcos que informaron: %r" % rechazos)
    # El control: desde un marco del origen web el intento a mano sí llega y contesta.
    control = [(r["nombre"], r["resultado"], r.get("estado"), json.loads(r.get("cuerpo", "0")))
               for r in por_marco["mismo-origen"]]
    comprobar(control == [("tinda_version", "respuesta", 200, VERSION)],
              "marco del mismo origen: %r" % por_marco["mismo-origen"])
    origenes = {"otro-host": "http://127.0.0.1:%d" % PUERTO,
                "otro-puerto": "http://localhost:%d" % puerto_ajeno, "sandbox": "null"}
    for marco, origen in origenes.items():
        for r in por_marco[marco]:
            comprobar(r["api"] == "undefined", "%s tiene window.__TINDA__: %r" % (marco, r))
            comprobar(r["origen"] == origen, "origen del marco %s: %r" % (marco, r))
            # Un 403 sin Access-Control-Allow-Origin: la página solo ve un error de red.
            comprobar(r["resultado"] == "error", "%s pasó el puente: %r" % (marco, r))
    # Una respuesta opaca no dice nada; lo que cuenta es que no tuvo efecto.
    for r in por_marco["no-cors"]:
        comprobar(r["resultado"] == "error" or (r["estado"], r["tipo"]) == (0, "opaque"),
                  "no-cors leyó la respuesta: %r" % r)

    # Un comando permitido después: el vidrio sigue activo y no hubo efectos. Su respuesta es
    # la barrera: el programa atiende en orden y emite antes de contestar, y la página recibe
    # los eventos y las respuestas en el orden en que salen; la insignia va por el bus.
    estado = resultados(e.guion("estado"))[0]
    comprobar(estado["valor"]["activo"] is True, "el vidrio cambió: %r" % estado)
    monitor.al_dia()
    comprobar(e.eventos("tinda:vidrio") == [],
              "hubo evento tinda:vidrio: %r" % e.eventos("tinda:vidrio"))
    comprobar(e.ajustes() == ajustes_antes, "ajustes.json cambió: %r" % e.ajustes())
    comprobar(monitor.del_programa() == [], "hubo señal de insignia: %r" % monitor.del_programa())


def prueba_secundaria(e):
    """Una página del mismo origen en la ventana secundaria llama a comandos y oye los eventos
    que se emiten a todas las ventanas."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    desde = e.pedir_guion("abrir_secundaria")
    pedido = esperar(lambda: [i for i in e.informes()[desde:] if i.get("evento") == "clic_pedido"],
                     30, "el botón para abrir la secundaria")[0]
    activar(ventana[0])
    clic(ventana, pedido["ancho"], pedido["rect"], pedido.get("dpr", carga.get("dpr", 1)))
    pagina = ORIGEN + "emergente.html?n=3&guion=secundaria"
    esperar_carga(e.informe, pagina)
    esperar(lambda: [i for i in e.informes() if i.get("evento") == "guion"
                     and i.get("pagina") == pagina], 30, "el guion de la secundaria")
    suyos = [r for r in resultados(e.informes()) if r["pagina"] == pagina]
    comprobar([(r["nombre"], r["ok"]) for r in suyos] == [("tinda_version", True),
                                                         ("tinda_vidrio_estado", True)],
              "llamadas de la secundaria: %r" % suyos)
    comprobar(suyos[0]["valor"] == VERSION, "tinda_version en la secundaria: %r" % suyos[0])

    cambios = [r["valor"] for r in resultados(e.guion("vidrio")) if r["nombre"] == "tinda_vidrio"]
    oidos = esperar(lambda: e.eventos("tinda:vidrio", pagina)[len(cambios) - 1:]
                    and e.eventos("tinda:vidrio", pagina), 15,
                    "la secundaria oye tinda:vidrio")
    comprobar(oidos == cambios, "tinda:vidrio en la secundaria %r, resultados %r"
              % (oidos, cambios))
    comprobar(e.eventos("tinda:vidrio") == cambios,
              "tinda:vidrio en la principal: %r" % e.eventos("tinda:vidrio"))


def prueba_eventos(e):
    """El foco de la ventana principal llega como "tinda:enfoque"; el alto contraste, como
    "tinda:transparencia" al volver el foco, y lo lee tinda_transparencia_reducida."""
    e.arrancar_con_web()
    ventana = e.ventana_principal()
    otra = subprocess.Popen(["xmessage", "-name", "otra-e2e", "-geometry", "+20+20",
                             "otra ventana"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    e.procesos.append(otra)
    otra_id = esperar(lambda: buscar_ventanas("--classname", "otra-e2e"), 15,
                      "la ventana de xmessage")[0]

    def enfoques():
        return [c["visible"] for c in e.eventos("tinda:enfoque")]

    # Si la principal tenía el foco antes de que la página escuchara, el primer cambio no
    # llega: se alterna hasta ver un false seguido de un true.
    n = len(enfoques())
    def alternar_foco():
        activar(otra_id)
        activar(ventana[0])
        return enfoques()[n:][-2:] == [False, True]
    esperar(alternar_foco, 20, "tinda:enfoque false al irse el foco y true al volver")
    vistos = enfoques()[n:]
    comprobar(all(a != b for a, b in zip(vistos, vistos[1:])),
              "tinda:enfoque repetido: %r" % vistos)

    transparencias = lambda: e.eventos("tinda:transparencia")
    for reducida in (True, False):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.a11y.interface", "high-contrast",
                        "true" if reducida else "false"], check=True, env=e.env)
        # dconf avisa a su ritmo: se alterna el foco hasta que la página se entera.
        def alternar():
            activar(otra_id)
            activar(ventana[0])
            return transparencias()[-1:] == [{"reducida": reducida}]
        esperar(alternar, 20, "tinda:transparencia con reducida=%r" % reducida)
        valor = resultados(e.guion("transparencia"))[0]
        comprobar(valor["ok"] and valor["valor"] is reducida,
                  "tinda_transparencia_reducida: %r" % valor)
    comprobar(transparencias() == [{"reducida": True}, {"reducida": False}],
              "eventos tinda:transparencia: %r" % transparencias())


def estados_vidrio(tipo, intensidad_inicial):
    """La tabla del guion "vidrio" para un tipo de vidrio al arrancar."""
    return [
        ("tinda_vidrio_estado", {}, True,
         {"activo": True, "tipo": tipo, "intensidad": intensidad_inicial}),
        ("tinda_vidrio", {"activo": False}, True,
         {"activo": False, "tipo": "ninguno", "intensidad": intensidad_inicial}),
        ("tinda_vidrio_estado", {}, True,
         {"activo": False, "tipo": "ninguno", "intensidad": intensidad_inicial}),
        ("tinda_vidrio", {"activo": True, "intensidad": 40}, True,
         {"activo": True, "tipo": tipo, "intensidad": 40}),
        ("tinda_vidrio_estado", {}, True, {"activo": True, "tipo": tipo, "intensidad": 40}),
    ]


def prueba_vidrio(e):
    """Con compositor el vidrio es "clasico" desde el arranque y apagarlo da "ninguno", con su
    evento; sin carpeta de ajustes escribible, "no_se_guardo" sin evento ni cambio; sin
    compositor, "ninguno"."""
    compositor = arrancar_xcompmgr(e)
    e.arrancar_con_web()

    tabla = estados_vidrio("clasico", 70)
    comprobar_tabla(e.guion("vidrio"), tabla)
    cambios = [fila[3] for fila in tabla if fila[0] == "tinda_vidrio"]
    esperar(lambda: e.eventos("tinda:vidrio")[1:], 15, "los eventos tinda:vidrio")
    comprobar(e.eventos("tinda:vidrio") == cambios,
              "eventos tinda:vidrio: %r" % e.eventos("tinda:vidrio"))
    guardados = e.ajustes()
    comprobar((guardados["vidrio"], guardados["intensidad"]) == (True, 40),
              "ajustes.json: %r" % guardados)

    # La carpeta de configuración pasa a ser un archivo: guardar falla.
    carpeta = os.path.join(e.carpeta_config, CARPETA_APP)
    os.rename(carpeta, carpeta + ".aparte")
    with open(carpeta, "w") as f:
        f.write("no es una carpeta\n")
    try:
        fallida, estado = resultados(e.guion("vidrio_apagar"))
        comprobar((fallida["ok"], fallida["valor"]) == (False, "no_se_guardo"),
                  "tinda_vidrio sin poder guardar: %r" % fallida)
        # Solo el tipo: el resto del estado hoy devuelve lo pedido aunque no se guardara.
        comprobar(estado["valor"]["tipo"] == "clasico", "vidrio tras no_se_guardo: %r" % estado)
        with open(os.path.join(carpeta + ".aparte", "ajustes.json"), encoding="utf-8") as f:
            guardados = json.load(f)
        comprobar((guardados["vidrio"], guardados["intensidad"]) == (True, 40),
                  "ajustes.json tras no_se_guardo: %r" % guardados)
    finally:
        os.remove(carpeta)
        os.rename(carpeta + ".aparte", carpeta)
    # Vuelve a lo guardado antes de salir, que guarda los ajustes en memoria.
    encendido = {"activo": True, "tipo": "clasico", "intensidad": 40}
    comprobar_tabla(e.guion("vidrio_encender"), [
        ("tinda_vidrio", {"activo": True, "intensidad": 40}, True, encendido)])
    # Su evento sale por el mismo camino que uno del intento fallido, que iría antes.
    esperar(lambda: e.eventos("tinda:vidrio")[len(cambios):], 15, "el evento de encender")
    comprobar(e.eventos("tinda:vidrio") == cambios + [encendido],
              "evento tras no_se_guardo: %r" % e.eventos("tinda:vidrio")[2:])

    # Sin compositor, con los ajustes que quedaron (vidrio activo, intensidad 40).
    estado = e.terminar_tinda()
    comprobar(estado == 0, "estado de salida con compositor: %r" % estado)
    compositor.terminate()
    compositor.wait()
    esperar(lambda: not compositor_activo(), 15, "xcompmgr parado")
    e.arrancar_tinda()
    esperar_carga(e.informe, ORIGEN, cuantas=2)
    tabla = estados_vidrio("ninguno", 40)
    comprobar_tabla(e.guion("vidrio"), tabla)


def prueba_tema(e):
    """tinda_tema cambia lo que la página ve en prefers-color-scheme."""
    e.arrancar_con_web()
    informes = e.guion("tema_oscuro")
    comprobar_tabla(informes, [("tinda_tema", {"oscuro": True}, True, None),
                               ("tinda_tema", {"oscuro": False}, True, None)])
    vistos = [(i["pedido"], i["oscuro"]) for i in informes if i.get("evento") == "esquema"]
    comprobar(vistos == [(None, False), (True, True), (False, False)],
              "prefers-color-scheme (pedido, oscuro): %r" % vistos)


MIB = 1024 * 1024


def prueba_cuerpo_grande(e):
    """Un cuerpo justo en el máximo pasa; uno de 64 MiB se rechaza con un error legible (la
    promesa de la página se rechaza con su texto) y la llamada siguiente contesta."""
    e.arrancar_con_web()
    comprobar_tabla(e.guion("cuerpo_grande", plazo=120, grande=64 * MIB), [
        ("tinda_version", {"bytes": MIB}, True, VERSION),
        ("tinda_version", {"bytes": 64 * MIB}, False,
         "cuerpo demasiado grande: el límite es 1048576 bytes"),
        ("tinda_version", {}, True, VERSION),
    ])


# Lo que contesta una llamada a mano sin la cabecera de los argumentos: el cuerpo no se lee.
FALTAN = "faltan los argumentos: van en la cabecera X-Tinda-Argumentos (el cuerpo no se lee)"
TIPOS_DE_CUERPO = ["cadena", "arraybuffer", "uint8array", "blob", "blob_json", "blob_vacio",
                   "formdata", "formdata_blob", "urlsearchparams", "stream", "anidado",
                   "cabecera_anidada"]
EXCESO = "argumentos no válidos: está anidado en exceso (más de 64 niveles)"


def prueba_cuerpos(e):
    """Cada cuerpo que la página puede mandar a mano (texto, ArrayBuffer, Blob, FormData con y
    sin Blob, URLSearchParams, un texto anidado 500 000 niveles) recibe una respuesta que la
    página lee, y el programa sigue; el motor no admite subir un flujo. Unos argumentos anidados
    500 000 niveles en la cabecera, o 1000 por la API, dan un error legible; el texto no ASCII
    llega entero."""
    e.arrancar_con_web()
    informes = e.guion("cuerpos", plazo=120)
    vistos = {i["tipo"]: i for i in informes if i.get("evento") == "cuerpo"}
    comprobar(sorted(vistos) == sorted(TIPOS_DE_CUERPO), "cuerpos probados: %r" % sorted(vistos))
    for tipo, r in vistos.items():
        if tipo == "stream":
            comprobar(r["resultado"] == "error" and "NotSupportedError" in r["detalle"],
                      "cuerpo en flujo: %r" % r)
        elif tipo == "cabecera_anidada":
            comprobar((r["resultado"], r.get("estado"), r.get("valor")) == ("respuesta", 400, EXCESO),
                      "cabecera anidada: %r" % r)
        else:
            comprobar((r["resultado"], r.get("estado"), r.get("valor")) == ("respuesta", 400, FALTAN),
                      "cuerpo %s: %r" % (tipo, r))
    url = "https://ejemplo.invalid/ñandú?q=\U0001F600\x7f"
    comprobar_tabla(informes, [
        ("tinda_version", {"anidado": 1000}, False, EXCESO),
        ("tinda_abrir_fuera", {"url": url}, True, None),
        ("tinda_version", {}, True, VERSION),
    ])
    esperar(lambda: e.abiertos(), 15, "el navegador falso recibe la dirección")
    comprobar(e.abiertos() == ["https://ejemplo.invalid/%C3%B1and%C3%BA?q=%F0%9F%98%80%7F"],
              "se abrió fuera: %r" % e.abiertos())
    comprobar(e.tinda.poll() is None, "el programa terminó: %r" % e.tinda.returncode)


def pico_kib(pid):
    """El pico de memoria residente de un proceso (VmHWM), en KiB."""
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))


def prueba_marco_grande(e):
    """Dos cuerpos de 256 MiB de un marco de otro origen, que no puede llamar: el marco ve un
    error de red y el proceso de la interfaz no crece (sin las reglas de contenido de la vista,
    el motor le copia cada cuerpo entero antes de que el puente lo rechace)."""
    e.arrancar_con_web()
    comprobar_tabla(e.guion("version"), [("tinda_version", {}, True, VERSION)])
    antes = pico_kib(e.tinda.pid)
    informes = e.guion("marco_grande", plazo=240, mib=256, veces=2)
    fin = [i for i in informes if i.get("evento") == "marco_grande"]
    comprobar(fin and fin[0]["marco"], "el marco no acabó: %r" % fin)
    intentos = fin[0]["marco"]["resultados"]
    comprobar(len(intentos) == 2 and all(r["resultado"] == "error" for r in intentos),
              "intentos del marco: %r" % intentos)
    crecido = (pico_kib(e.tinda.pid) - antes) // 1024
    comprobar(crecido < 100, "el proceso de la interfaz creció %d MiB" % crecido)
    comprobar_tabla(e.guion("version"), [("tinda_version", {}, True, VERSION)])


def prueba_salidas(e):
    """Un iframe de otro origen no abre el correo sin gesto del usuario (seis intentos en
    1,2 s); un clic en un mailto: del documento principal sí llega al cliente de correo."""
    carga = e.arrancar_con_web()
    ventana = e.ventana_principal()
    informes = e.guion("salidas_marco", n=6)
    marco = [i for i in informes if i.get("evento") == "salidas"]
    comprobar(marco and marco[0]["marco"] == {"salidas": 6, "origen": "http://127.0.0.1:%d"
                                                % PUERTO}, "el iframe no acabó: %r" % marco)

    def descartadas():
        # Las direcciones van sin su contenido al registro: "mailto:…".
        return [l for l in e.registro().splitlines()
                if "salida descartada: de un marco ajeno sin gesto" in l and "mailto:" in l]
    # Se decide en el hilo principal al navegar: cuando el iframe avisa, ya pasaron todos.
    comprobar(len(descartadas()) == 6, "descartes registrados: %r" % descartadas())

    activar(ventana[0])
    clic_en(ventana, carga, "enlace-correo")
    esperar(lambda: e.abiertos(), 20, "el mailto: pulsado en el documento principal")
    comprobar(e.abiertos() == ["mailto:ana@ejemplo.invalid"], "se abrió fuera: %r" % e.abiertos())


def prueba_abrir_programa(e):
    """Abrir una descarga que puede ser un programa (un guion .sh) pregunta antes en un diálogo
    modal; Escape cancela y la página recibe "no_se_abrio" sin que se abra nada. Un PDF se abre
    sin preguntar."""
    descargas = e.descargas()
    # El grabador también es la aplicación de los guiones y de los PDF.
    with open(os.path.join(e.env["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
        f.write("application/x-shellscript=grabador-e2e.desktop\n"
                "application/pdf=grabador-e2e.desktop\n"
                "[Added Associations]\n"
                "application/x-shellscript=grabador-e2e.desktop;\n"
                "application/pdf=grabador-e2e.desktop;\n")
    e.arrancar_con_web()
    ventana = e.ventana_principal()

    desde = e.pedir_guion("descargar_y_abrir", url=ORIGEN + "adjunto/instalar.sh",
                          archivo="instalar.sh")
    def dialogo():
        return buscar_ventanas("--name", "^Abrir descarga$")[:1]
    wid = esperar(dialogo, 60, "el diálogo que pregunta antes de abrir")[0]
    comprobar(wid != ventana[0], "el diálogo es otra ventana")
    comprobar(not [i for i in e.informes()[desde:] if i.get("evento") == "resultado"],
              "la página recibió respuesta antes de que el usuario contestara")
    activar(wid)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
    fin = esperar(lambda: [i for i in e.informes()[desde:] if i.get("evento") == "guion"], 30,
                  "el guion termina tras cancelar")[0]
    comprobar(fin["estado"] == "hecho", "el guion falló: %r" % fin)
    r = [i for i in resultados(e.informes()[desde:]) if i["nombre"] == "tinda_descarga_abrir"]
    comprobar([(x["ok"], x["valor"]) for x in r] == [(False, "no_se_abrio")],
              "tinda_descarga_abrir cancelado: %r" % r)
    esperar(lambda: not dialogo(), 15, "el diálogo se cierra")

    informes = e.guion("descargar_y_abrir", url=ORIGEN + "adjunto/informe.pdf",
                       archivo="informe.pdf")
    r = [i for i in resultados(informes) if i["nombre"] == "tinda_descarga_abrir"]
    comprobar([(x["ok"], x["valor"]) for x in r] == [(True, None)], "abrir el PDF: %r" % r)
    pdf = os.path.join(descargas, "informe.pdf")
    esperar(lambda: e.abiertos(), 20, "el PDF llega a su aplicación")
    comprobar(e.abiertos() == [pdf], "se abrió: %r" % e.abiertos())


def prueba_arrastre_suelto(e):
    """La orden de arrastrar la ventana sin botón pulsado (una página que llama tarde) falla, y
    la ventana no se queda pegada al puntero."""
    e.arrancar_con_web()
    ventana = e.ventana_principal()
    x, y = ventana[2] + 300, ventana[3] + 20
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    comprobar_tabla(e.guion("arrastre_suelto"), [("__armazon/arrastrar", {}, False, 500)])
    for paso in (60, 120, 180):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + paso), str(y + paso)],
                       check=True)
    # Barrera: el gestor atiende sus eventos en orden; cuando ya marcó la ventana "encima",
    # había atendido los movimientos del puntero (y movido la ventana, si la arrastraba).
    subprocess.run(["wmctrl", "-i", "-r", str(ventana[0]), "-b", "add,above"], check=True,
                   env=e.env)
    esperar(lambda: "_NET_WM_STATE_ABOVE" in arnes.propiedad_x(ventana[0], "_NET_WM_STATE"), 15,
            "el gestor atiende la orden de después")
    comprobar(e.geometria(ventana[0])[2:4] == ventana[2:4],
              "la ventana siguió al puntero: %r -> %r" % (ventana, e.geometria(ventana[0])))


PRUEBAS = {
    "comandos": prueba_comandos,
    "rechazos": prueba_rechazos,
    "secundaria": prueba_secundaria,
    "eventos": prueba_eventos,
    "vidrio": prueba_vidrio,
    "tema": prueba_tema,
    "cuerpo_grande": prueba_cuerpo_grande,
    "cuerpos": prueba_cuerpos,
    "marco_grande": prueba_marco_grande,
    "salidas": prueba_salidas,
    "abrir_programa": prueba_abrir_programa,
    "arrastre_suelto": prueba_arrastre_suelto,
}


if __name__ == "__main__":
    arnes.principal(PRUEBAS, arnes.EntornoGuiones)
