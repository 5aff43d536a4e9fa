#!/usr/bin/env python3
"""Enlaces tinda:// con el programa de verdad: el del lanzamiento llega como ruta inicial a la
página de arranque, y los de lanzamientos posteriores llegan a la copia que corre.

Uso: e2e_enlaces.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import subprocess
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import e2e_ventana as base  # noqa: E402
from e2e_ventana import ORIGEN, comprobar, esperar, esperar_carga, leer_lineas_json  # noqa: E402


class Entorno(base.Entorno):
    def arrancar_tinda(self, *argumentos):
        registro = open(self.registro_tinda, "w")
        self.tinda = subprocess.Popen([self.opciones.tinda, *argumentos], stdout=registro,
                                      stderr=subprocess.STDOUT, env=self.env,
                                      cwd=self.env["HOME"])
        registro.close()
        return self.tinda

    def lanzar_otra_vez(self, *argumentos):
        r = subprocess.run([self.opciones.tinda, *argumentos], env=self.env, cwd=self.dir,
                           timeout=30, capture_output=True, text=True)
        comprobar(r.returncode == 0, "el segundo lanzamiento salió con %r: %s"
                  % (r.returncode, r.stdout + r.stderr))


def navegaciones(informe):
    return [i["carga"] for i in leer_lineas_json(informe)
            if i.get("evento") == "tinda" and i.get("nombre") == "tinda:navegar"]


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
    _, informe = e.servidor_demo()
    e.arrancar_tinda()
    esperar_carga(informe, ORIGEN)
    e.lanzar_otra_vez("tinda://t/ws1/c/conv9/p/m77")
    esperar(lambda: navegaciones(informe), 20, "llega tinda:navegar")
    e.lanzar_otra_vez("tinda://no/vale")
    esperar(lambda: len(navegaciones(informe)) >= 2, 20, "llega el segundo tinda:navegar")
    comprobar(navegaciones(informe) == [{"ruta": "/t/ws1/c/conv9/p/m77"}, {"ruta": ""}],
              "navegaciones inesperadas: %r" % navegaciones(informe))
    e.lanzar_otra_vez("tinda://auth/google?google=AbC_12-x")
    esperar_carga(informe, ORIGEN + "?google=AbC_12-x")


PRUEBAS = {"arranque": prueba_arranque, "en_marcha": prueba_en_marcha}

if __name__ == "__main__":
    sys.exit(base.main(PRUEBAS, Entorno, "e2e_enlaces", __doc__))
