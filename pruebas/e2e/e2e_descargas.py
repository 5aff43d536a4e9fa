#!/usr/bin/env python3
"""Descargas con el programa de verdad: el panel de la demo baja archivos del servidor de la
demo a la carpeta Descargas de la prueba (sin pisar lo que ya había), los fallos y la
cancelación acaban en su estado, un adjunto que la vista web baja por su cuenta llega a la
misma carpeta con un nombre libre (también seis a la vez con el mismo), un iframe ajeno no
guarda nada sin un clic en él, y lo hostil (enlaces y archivos en el nombre del parcial,
nombres larguísimos, servidores que se callan) no toca nada ajeno ni deja la página a ciegas.
Lo que la página hizo en sí misma (blob:, data:) se guarda igual, pero no se muestra; y la
carpeta de descargas que aún no existe la crea la primera descarga.

Uso: e2e_descargas.py --tinda RUTA --demo CARPETA [--salida CARPETA] [--prueba NOMBRE ...]
"""

import os
import shutil
import sys

sys.dont_write_bytecode = True  # nada de __pycache__ en el árbol de fuentes
import arnes  # noqa: E402
from arnes import comprobar, esperar  # noqa: E402
from e2e_ventana import clic_en_marco, web_con_marco_ajeno  # noqa: E402

# Como en demo/servidor.py: el byte i vale (i * 31 + 7) % 251.
BLOQUE = bytes((i * 31 + 7) % 251 for i in range(251 * 256))


def contenido_esperado(tamano):
    veces = tamano // len(BLOQUE) + 1
    return (BLOQUE * veces)[:tamano]


class Entorno(arnes.EntornoGuiones):
    def arrancar_con_previo(self, nombre, contenido):
        """Descargas con un archivo del usuario ya dentro, la demo y el programa con la web
        cargada; devuelve (carpeta, ruta del archivo previo)."""
        carpeta = self.descargas()
        previo = os.path.join(carpeta, nombre)
        with open(previo, "wb") as f:
            f.write(contenido)
        self.arrancar_con_web()
        return carpeta, previo

    def filas(self, informes):
        return [f for i in informes if i.get("evento") == "descargas" for f in i["filas"]]


def leer(ruta):
    with open(ruta, "rb") as f:
        return f.read()


def prueba_panel(e):
    """Los botones del panel: dos archivos bien (uno con un nombre ya tomado en disco), dos
    fallos con su motivo y un lento cancelado; en disco, lo bajado idéntico, lo previo intacto
    y ni un parcial."""
    carpeta, previo = e.arrancar_con_previo("mediano.bin", b"del usuario")

    filas = e.filas(e.guion("descargas_panel", plazo=120, archivos=[
        "mediano.bin", "sin-longitud.bin", "no-existe.bin", "ocupado.bin"]))
    resumen = [(f["nombre"], f["estado"], f["motivo"], f["botones"]) for f in filas]
    comprobar(resumen == [
        ("mediano (1).bin", "completada", None, ["abrir", "mostrar", "quitar"]),
        ("sin-longitud.bin", "completada", None, ["abrir", "mostrar", "quitar"]),
        ("no-existe.bin", "fallida", "no_encontrado", ["reintentar", "quitar"]),
        ("ocupado.bin", "fallida", "servidor", ["reintentar", "quitar"]),
    ], "filas inesperadas: %r" % resumen)

    filas = e.filas(e.guion("descargas_cancelar", plazo=60))
    comprobar([(f["estado"], f["botones"]) for f in filas] == [
        ("cancelada", ["reintentar", "quitar"])], "la cancelación acabó en %r" % filas)

    comprobar(leer(previo) == b"del usuario", "se pisó el archivo que ya estaba")
    comprobar(leer(os.path.join(carpeta, "mediano (1).bin")) == contenido_esperado(8 << 20),
              "mediano (1).bin no es lo que sirvió el servidor")
    comprobar(leer(os.path.join(carpeta, "sin-longitud.bin")) == contenido_esperado(3 << 20),
              "sin-longitud.bin no es lo que sirvió el servidor")
    esperar(lambda: sorted(os.listdir(carpeta)) == [
        "mediano (1).bin", "mediano.bin", "sin-longitud.bin"], 10,
        "en Descargas solo lo bajado y lo previo (sin parciales ni fallidos): %r"
        % sorted(os.listdir(carpeta)))


def prueba_navegador(e):
    """Un adjunto que baja la vista web: va a Descargas con un nombre libre, nada se pisa, el
    programa lo registra y la página sigue donde estaba."""
    carpeta, previo = e.arrancar_con_previo("informe final.pdf", b"viejo")

    e.guion("descarga_navegador")
    nuevo = os.path.join(carpeta, "informe final (1).pdf")
    esperar(lambda: os.path.isfile(nuevo) and leer(nuevo) ==
            "Adjunto de prueba: informe final.pdf\n".encode(), 20,
            "el adjunto llega a Descargas como «informe final (1).pdf»: %r"
            % sorted(os.listdir(carpeta)))
    comprobar(leer(previo) == b"viejo", "se pisó el archivo que ya estaba")

    esperar(lambda: "descarga terminada → " in e.registro(), 10,
            "el registro cuenta la descarga terminada")
    # La vista no se fue a otra página: la demo sigue atendiendo guiones.
    e.guion("version")

    # Tras una redirección también es del documento principal (la descarga no es de la
    # dirección que se pidió).
    e.guion("descarga_navegador", adjunto="redirigido.txt", redirige=True)
    redirigido = os.path.join(carpeta, "redirigido.txt")
    esperar(lambda: os.path.isfile(redirigido) and leer(redirigido) ==
            b"Adjunto de prueba: redirigido.txt\n", 20,
            "el adjunto redirigido llega a Descargas: %r" % sorted(os.listdir(carpeta)))
    comprobar("descarga rechazada" not in e.registro(), "registro: %s" % e.registro()[-2000:])


# Lo que obliga a escapar en JSON, en un literal de JavaScript o en HTML, y lo que no es ASCII.
ARCHIVO_HOSTIL = "\"'\\</script>\u2028\u2029\n\t\x01\x7f é 報 \U0001F600 ${x} `y` \ufffd"


def prueba_hostil(e):
    """Lo que otro deja en Descargas y lo que manda un servidor hostil: un enlace simbólico y un
    archivo del usuario en el nombre del parcial quedan intactos (también tras un 404), un
    nombre de 300 bytes se guarda recortado con su extensión (pedido por la página y como
    adjunto de la vista), una transferencia que se queda colgada muestra lo que recibió, y lo
    que la página da como "archivo" le vuelve en cada anuncio carácter a carácter."""
    carpeta = e.descargas()
    secreto = os.path.join(e.env["HOME"], "secreto.txt")
    with open(secreto, "wb") as f:
        f.write(b"secreto")
    enlace = os.path.join(carpeta, "informe.pdf.tindadescarga")
    os.symlink(secreto, enlace)
    nota = os.path.join(carpeta, "nota.txt.tindadescarga")
    with open(nota, "wb") as f:
        f.write("mía".encode())
    e.arrancar_con_web()

    largo = "報告書" * 33  # 297 bytes; con ".pdf", 301
    # Lo que cabe: 255 - " (9999)" - ".tindadescarga" - ".pdf" = 230 bytes, 76 caracteres.
    recortado = largo[:76] + ".pdf"
    filas = e.filas(e.guion("descargas_pedidas", plazo=120, descargas=[
        {"url": "/archivos/pequeno.txt", "nombre": "informe.pdf", "archivo": ARCHIVO_HOSTIL},
        {"url": "/archivos/no-existe.bin", "nombre": "nota.txt"},
        {"url": "/archivos/pequeno.txt", "nombre": largo + ".pdf"},
        {"url": "/atasco/1000", "nombre": "colgada.bin", "recibidos": 1000},
    ]))
    resumen = [(f["nombre"], f["estado"], f["motivo"]) for f in filas]
    comprobar(resumen == [
        ("informe (1).pdf", "completada", None),
        ("nota (1).txt", "fallida", "no_encontrado"),
        (recortado, "completada", None),
        ("colgada.bin", "descargando", None),
        ("colgada.bin", "cancelada", None),
    ], "filas inesperadas: %r" % resumen)
    # Lo que la página puso en "archivo" vuelve en cada anuncio de la lista tal cual.
    vistos = {r["archivo"] for c in e.eventos("tinda:descargas") for r in c["lista"]
              if r["id"] == filas[0]["id"]}
    comprobar(vistos == {ARCHIVO_HOSTIL}, "archivo en los anuncios: %r" % vistos)
    colgada = filas[3]
    comprobar(colgada["recibidos"] == 1000 and colgada["cifras"].startswith("1000 B de "),
              "la colgada no muestra lo recibido: %r" % colgada)

    comprobar(leer(secreto) == b"secreto", "se escribió a través del enlace")
    comprobar(os.readlink(enlace) == secreto, "el enlace del parcial cambió")
    comprobar(leer(nota) == "mía".encode(), "se tocó el archivo del usuario")
    comprobar(leer(os.path.join(carpeta, "informe (1).pdf")) == contenido_esperado(2048),
              "informe (1).pdf no es lo que sirvió el servidor")
    comprobar(leer(os.path.join(carpeta, recortado)) == contenido_esperado(2048),
              "el nombre largo no guardó lo que sirvió el servidor")
    esperar(lambda: sorted(os.listdir(carpeta)) == sorted([
        "informe (1).pdf", "informe.pdf.tindadescarga", "nota.txt.tindadescarga", recortado]),
        10, "en Descargas lo bajado y lo del usuario, sin parciales: %r"
        % sorted(os.listdir(carpeta)))

    # El mismo nombre largo como adjunto que baja la vista web por su cuenta.
    adjunto = largo + ".txt"
    e.guion("descarga_navegador", adjunto=adjunto)
    guardado = os.path.join(carpeta, largo[:76] + ".txt")
    esperar(lambda: os.path.isfile(guardado) and leer(guardado) ==
            ("Adjunto de prueba: %s\n" % adjunto).encode(), 20,
            "el adjunto largo llega recortado: %r" % sorted(os.listdir(carpeta)))


def prueba_marco_ajeno(e):
    """Un iframe de otro origen no guarda nada sin un clic del usuario en él: ni con iframes
    ocultos hacia adjuntos ni con un enlace "download" pulsado desde script (el registro dice
    por qué, y no hay aviso de fallo). Con un clic de verdad en su enlace, sí."""
    carpeta = e.descargas()
    _, _, sonda, carga = web_con_marco_ajeno(e, "descargas_ajenas.html")
    rechazo = "descarga rechazada: de un marco que no es el principal, sin gesto del usuario: "
    esperar(lambda: e.registro().count(rechazo) >= 4, 30,
            "las cuatro descargas sin gesto, rechazadas: %r" % sorted(os.listdir(carpeta)))
    comprobar(os.listdir(carpeta) == [], "se guardó: %r" % os.listdir(carpeta))

    clic_en_marco(e, sonda, carga, "con-gesto")
    guardado = os.path.join(carpeta, "con-gesto.txt")
    esperar(lambda: os.path.isfile(guardado) and leer(guardado) ==
            b"Adjunto de prueba: con-gesto.txt\n", 20,
            "el adjunto del clic llega a Descargas: %r" % sorted(os.listdir(carpeta)))
    esperar(lambda: "descarga terminada → " in e.registro(), 10,
            "el registro cuenta la descarga terminada")
    comprobar(sorted(os.listdir(carpeta)) == ["con-gesto.txt"],
              "en Descargas: %r" % sorted(os.listdir(carpeta)))
    comprobar(e.registro().count(rechazo) == 4 and "descarga fallida" not in e.registro(),
              "registro: %s" % e.registro()[-2000:])


def prueba_mismo_nombre(e):
    """Seis adjuntos con el mismo nombre que la vista baja a la vez: cada uno acaba entero con
    su propio nombre, y ninguno borra el de otro."""
    carpeta = e.descargas()
    e.arrancar_con_web()
    e.guion("descarga_navegador", adjunto="dup.bin", veces=6)
    finales = lambda: [l for l in e.registro().splitlines()
                       if "descarga terminada → " in l or "descarga fallida → " in l]
    esperar(lambda: len(finales()) >= 6, 30, "las seis descargas acaban")
    comprobar(all("terminada" in l for l in finales()), "finales: %r" % finales())
    nombres = ["dup.bin"] + ["dup (%d).bin" % i for i in range(1, 6)]
    esperar(lambda: sorted(os.listdir(carpeta)) == sorted(nombres), 10,
            "en Descargas las seis, sin restos: %r" % sorted(os.listdir(carpeta)))
    for nombre in nombres:
        comprobar(leer(os.path.join(carpeta, nombre)) == b"Adjunto de prueba: dup.bin\n",
                  "%s no es lo que sirvió el servidor" % nombre)


def prueba_sin_carpeta(e):
    """En una cuenta nueva la carpeta de descargas aún no existe: la crea la primera descarga,
    de la lista y de las que baja la vista."""
    carpeta = os.path.join(e.env["HOME"], "Downloads")
    comprobar(not os.path.exists(carpeta), "la prueba empieza sin carpeta de descargas")
    e.arrancar_con_web()
    filas = e.filas(e.guion("descargas_pedidas", plazo=60, descargas=[
        {"url": "/archivos/pequeno.txt", "nombre": "nota.txt"}]))
    resumen = [(f["nombre"], f["estado"], f["motivo"]) for f in filas]
    comprobar(resumen == [("nota.txt", "completada", None)], "filas inesperadas: %r" % resumen)
    comprobar(leer(os.path.join(carpeta, "nota.txt")) == contenido_esperado(2048),
              "nota.txt no es lo que sirvió el servidor")

    shutil.rmtree(carpeta)
    e.guion("descarga_navegador", adjunto="adjunto.txt")
    guardado = os.path.join(carpeta, "adjunto.txt")
    esperar(lambda: os.path.isfile(guardado) and leer(guardado) ==
            b"Adjunto de prueba: adjunto.txt\n", 20, "el adjunto crea la carpeta y llega")


# La web de prueba de "propias": guiones que guardan lo que la página hizo en sí misma (blob:,
# data:) o intentan mostrarlo en la ventana. Sin gesto del usuario, como tras descifrar.
PAGINA_PROPIAS = """<!doctype html>
<meta charset="utf-8"><title>Propias</title>
<style>
  body { margin: 0; padding: 120px 40px; font: 20px sans-serif; }
  a { display: inline-block; padding: 20px; background: #2a6fb0; color: #fff; }
</style>
<a id="guardar-data" download="datos.bin"
   href="data:application/octet-stream;base64,ZGUgdW4gZGF0YQ==">Guardar</a>
<script>
  "use strict";
  var n = 0;
  function informar(d) {
    d.n = ++n;
    d.pagina = location.href;
    return fetch("/__informe", { method: "POST", keepalive: true,
      headers: { "Content-Type": "application/json" }, body: JSON.stringify(d) });
  }
  function hecho(d) {
    return d.blob ? URL.createObjectURL(new Blob([d.texto], { type: d.tipo }))
                  : "data:" + d.tipo + ";base64," + btoa(d.texto);
  }
  var guiones = {
    // Un enlace "download" pulsado desde script.
    guardar: function (d) {
      var a = document.createElement("a");
      a.href = hecho(d);
      a.download = d.archivo;
      document.body.appendChild(a);
      a.click();
      a.remove();
    },
    // La ventana hacia ello: mostrarlo (o guardarlo, si la vista no sabe mostrarlo).
    ir: function (d) { location.href = hecho(d); },
    nada: function () {},
  };
  // Sin esperas largas en el servidor: una navegación rechazada puede dejar colgada la
  // petición en curso, y una larga se llevaría el guion siguiente.
  var ocupado = false;
  function sondear() {
    if (ocupado) return;
    ocupado = true;
    var corte = new AbortController();
    var plazo = setTimeout(function () { corte.abort(); }, 3000);
    fetch("/__guion", { signal: corte.signal }).then(function (r) { return r.json(); })
      .then(function (g) {
        if (!g.guion) return;
        var estado = "hecho";
        try { guiones[g.guion](g.datos); } catch (e) { estado = String(e); }
        // Sin esperar su respuesta: la del informe de "ir" se pierde con la navegación.
        informar({ evento: "guion", nombre: g.guion, estado: estado });
      }).catch(function () {}).then(function () { clearTimeout(plazo); ocupado = false; });
  }
  var r = document.getElementById("guardar-data").getBoundingClientRect();
  informar({ evento: "carga", ancho: document.documentElement.clientWidth,
             dpr: window.devicePixelRatio,
             enlace: { x: r.x, y: r.y, ancho: r.width, alto: r.height } })
    .then(function () { setInterval(sondear, 200); });
</script>
"""


def prueba_propias(e):
    """Lo que la página hizo en sí misma (blob:, data:) y guarda con un enlace "download" llega
    a Descargas con un nombre libre junto al archivo del usuario del mismo nombre, que queda
    intacto; también lo que la vista no sabe mostrar. Un blob: del origen web es del documento
    principal; un data: no dice de qué marco es, y sin gesto del usuario se rechaza como el de
    un iframe ajeno. Mostrarlo en la ventana sigue rechazado, y la página se queda donde
    estaba."""
    carpeta = e.descargas()
    previos = {"nota.txt": b"del usuario", "datos.bin": b"previo"}
    for nombre, contenido in previos.items():
        with open(os.path.join(carpeta, nombre), "wb") as f:
            f.write(contenido)
    raiz = os.path.join(e.dir, "web")
    os.makedirs(raiz)
    with open(os.path.join(raiz, "index.html"), "w", encoding="utf-8") as f:
        f.write(PAGINA_PROPIAS)
    e.servidor_demo(raiz=raiz)
    e.arrancar_tinda()
    carga = arnes.esperar_carga(e.informe, arnes.ORIGEN)

    def llega(nombre, contenido):
        ruta = os.path.join(carpeta, nombre)
        esperar(lambda: os.path.isfile(ruta) and leer(ruta) == contenido, 20,
                "%s llega a Descargas: %r" % (nombre, sorted(os.listdir(carpeta))))

    e.guion("guardar", blob=True, tipo="text/plain", archivo="nota.txt", texto="de un blob")
    llega("nota (1).txt", b"de un blob")
    rechazo = "descarga rechazada: de un marco que no es el principal, sin gesto del usuario: "
    e.guion("guardar", blob=False, tipo="application/octet-stream", archivo="datos.bin",
            texto="de un data")
    esperar(lambda: rechazo + "data:…" in e.registro(), 20, "el data: sin gesto, rechazado")
    arnes.clic(e.ventana_principal(), carga["ancho"], carga["enlace"], carga["dpr"])
    llega("datos (1).bin", b"de un data")

    for blob, tipo in ((True, "text/plain"), (False, "text/html")):
        esquema = "blob" if blob else "data"
        antes = e.registro().count("navegación rechazada: %s:…" % esquema)
        e.guion("ir", blob=blob, tipo=tipo, texto="<p>mostrado</p>")
        esperar(lambda: e.registro().count("navegación rechazada: %s:…" % esquema) > antes, 20,
                "la ventana hacia %s: se rechaza" % esquema)
        e.guion("nada")  # la página sigue ahí
    comprobar(len(arnes.cargas(e.informe)) == 1,
              "la página se recargó o se fue: %r" % arnes.cargas(e.informe))

    # Lo que la vista no sabe mostrar se guarda, con el nombre que proponga.
    conocidos = set(os.listdir(carpeta))
    e.guion("ir", blob=True, tipo="application/octet-stream", texto="sin nombre")
    nuevos = lambda: set(os.listdir(carpeta)) - conocidos
    esperar(lambda: len(nuevos()) == 1 and
            leer(os.path.join(carpeta, nuevos().pop())) == b"sin nombre", 20,
            "lo que no se puede mostrar llega a Descargas: %r" % sorted(os.listdir(carpeta)))
    e.guion("nada")

    for nombre, contenido in previos.items():
        comprobar(leer(os.path.join(carpeta, nombre)) == contenido, "se pisó %s" % nombre)
    esperar(lambda: e.registro().count("descarga terminada → ") >= 3, 10,
            "el registro cuenta las tres descargas terminadas")
    registro = e.registro()
    comprobar(registro.count("descarga rechazada") == 1 and "descarga fallida" not in registro,
              "registro: %s" % registro[-2000:])


PRUEBAS = {
    "panel": prueba_panel,
    "navegador": prueba_navegador,
    "hostil": prueba_hostil,
    "marco_ajeno": prueba_marco_ajeno,
    "mismo_nombre": prueba_mismo_nombre,
    "propias": prueba_propias,
    "sin_carpeta": prueba_sin_carpeta,
}

if __name__ == "__main__":
    arnes.principal(PRUEBAS, Entorno)
