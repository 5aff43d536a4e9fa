#!/usr/bin/env python3
"""Las capas de src/ según sus #include: cada carpeta del núcleo solo incluye las de debajo
(así el grafo de carpetas no tiene ciclos), la composición solo la incluyen el programa y las
pruebas, y los backends solo ven la interfaz y lo común. El núcleo no incluye cabeceras de un
sistema operativo fuera de una lista corta (lo POSIX que también tiene macOS), y lo que solo
tiene Linux vive en un archivo. Cada carpeta declara solo su espacio de nombres. Sale con 1 y
la lista de líneas que rompen una regla."""

import pathlib
import re
import sys

# De abajo arriba: una carpeta puede incluir las de su nivel o de niveles anteriores.
NIVELES_NUCLEO = [
    "comun",
    "plataforma",
    "permisos",
    "puente",
    "ajustes",
    "ventana",
    "vidrio",
    "avisos",
    "descargas",
    "menu",
    "bandeja",
    "actualizador",
    "aplicacion",
]

# Fuera del núcleo: qué carpetas puede incluir cada una (además de sí misma).
PERMITIDAS = {
    "linux": {"nucleo/comun", "nucleo/plataforma"},
    "red_curl": {"nucleo/comun", "nucleo/plataforma"},
    "plataforma_falsa": {"nucleo/comun", "nucleo/plataforma"},
    "plataforma_gtk": {"nucleo/comun", "nucleo/plataforma", "linux"},
    "programa": None,
}

# Cabeceras que genera la compilación: están por debajo de todo.
GENERADAS = {"configuracion_compilada.hpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
INCLUDE_SISTEMA = re.compile(r"^\s*#\s*include\s+<([^>]+)>")

# Lo que el núcleo puede incluir entre <>: la biblioteca estándar, las bibliotecas que
# comparten todos los sistemas y lo POSIX que también tiene macOS.
CABECERAS_NUCLEO = re.compile(
    r"^(?:[a-z_]+|(?:nlohmann|tl|spdlog|brotli)/.+|sodium\.h|idn2\.h|archive(?:_entry)?\.h"
    r"|stdlib\.h|stdio\.h|unistd\.h|fcntl\.h|sys/(?:stat|types|mman)\.h)$")

# Llamadas y rutas que solo tiene Linux: en el núcleo, solo en el archivo que las reúne.
SOLO_LINUX = re.compile(
    r"\b(?:renameat2|RENAME_(?:NOREPLACE|EXCHANGE|WHITEOUT)|O_PATH|memfd_create|inotify_\w+"
    r"|epoll_\w+|prctl|sendfile|statx|getrandom|copy_file_range|syscall)\b|/proc/|<linux/")
ARCHIVO_DE_LINUX = "nucleo/comun/sistema_linux.cpp"
COMENTARIO = re.compile(r"(?:^|\s)//.*$")

# Cada carpeta en su espacio de nombres: tinda::<carpeta> en el núcleo (lo común, tinda a
# secas) y el suyo en cada backend; dentro de él, los que quiera. Lo que no está aquí ni en el
# núcleo no se mira.
ESPACIOS_FUERA = {
    "red_curl": "tinda::red_curl",
    "plataforma_gtk": "tinda::gtk",
    "plataforma_falsa": "tinda::falsa",
}
NAMESPACE = re.compile(r"\bnamespace\s+([A-Za-z_][\w:]*)?\s*\{")
# Lo que puede esconder llaves: comentarios, cadenas (también las crudas), caracteres y
# líneas del preprocesador.
NO_CODIGO = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
    r"|(?<![\w])'(?:\\.|[^'\\\n])*'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*",
    re.S | re.M)


def carpeta(ruta):
    """nucleo/<carpeta> para el núcleo, <carpeta> para lo demás."""
    partes = ruta.split("/")
    if partes[0] == "nucleo" and len(partes) > 2:
        return "nucleo/" + partes[1]
    return partes[0]


def nivel(c):
    return NIVELES_NUCLEO.index(c.split("/", 1)[1])


def fallo_de(origen, destino):
    if destino == origen or destino in GENERADAS:
        return None
    if origen.startswith("nucleo/"):
        if not destino.startswith("nucleo/"):
            return "el núcleo no incluye " + destino
        if destino.split("/", 1)[1] not in NIVELES_NUCLEO:
            return destino + " no tiene nivel asignado"
        if nivel(destino) > nivel(origen):
            return "%s está por encima de %s" % (destino, origen)
        return None
    if destino == "nucleo/aplicacion" and origen != "programa":
        return "la composición solo la incluye el programa"
    permitidas = PERMITIDAS.get(origen, set())
    if permitidas is not None and destino not in permitidas:
        return "%s solo incluye %s" % (origen, ", ".join(sorted(permitidas)) or "lo suyo")
    return None


def fallo_de_sistema(relativa, linea):
    """Lo que ata el núcleo a un sistema operativo: una cabecera fuera de la lista, o una
    llamada de Linux fuera de su archivo."""
    m = INCLUDE_SISTEMA.match(linea)
    if m and relativa != ARCHIVO_DE_LINUX and not CABECERAS_NUCLEO.match(m.group(1)):
        return "<%s> (el núcleo no incluye cabeceras de un sistema)" % m.group(1)
    codigo = COMENTARIO.sub("", linea)
    l = SOLO_LINUX.search(codigo)
    if l and relativa != ARCHIVO_DE_LINUX:
        return "%s (solo Linux: va en %s)" % (l.group(0), ARCHIVO_DE_LINUX)
    return None


def espacio_de(origen):
    if origen.startswith("nucleo/"):
        c = origen.split("/", 1)[1]
        return "tinda" if c == "comun" else "tinda::" + c
    return ESPACIOS_FUERA.get(origen)


def fallos_de_espacio(texto, esperado):
    """(línea, motivo) por cada espacio de nombres abierto fuera de todos (a la altura del
    archivo) que no es el esperado ni uno de dentro."""
    codigo = NO_CODIGO.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), texto)
    fallos = []
    profundidad = 0
    inicio = 0
    for m in NAMESPACE.finditer(codigo):
        tramo = codigo[inicio:m.start()]
        profundidad += tramo.count("{") - tramo.count("}")
        inicio = m.end()
        nombre = m.group(1) or "(anónimo)"
        if profundidad == 0 and nombre != esperado and not nombre.startswith(esperado + "::"):
            fallos.append((codigo.count("\n", 0, m.start()) + 1,
                           "namespace %s (aquí va %s)" % (nombre, esperado)))
        profundidad += 1
    return fallos


def revisar(raiz):
    fallos = []
    for archivo in sorted(raiz.rglob("*")):
        if archivo.suffix not in (".cpp", ".hpp", ".h"):
            continue
        relativa = archivo.relative_to(raiz).as_posix()
        origen = carpeta(relativa)
        if origen.startswith("nucleo/") and origen.split("/", 1)[1] not in NIVELES_NUCLEO:
            fallos.append("%s: %s no tiene nivel asignado" % (relativa, origen))
            continue
        texto = archivo.read_text(encoding="utf-8")
        esperado = espacio_de(origen)
        if esperado:
            fallos += ["%s:%d: %s" % (relativa, n, motivo)
                       for n, motivo in fallos_de_espacio(texto, esperado)]
        for n, linea in enumerate(texto.splitlines(), 1):
            if origen.startswith("nucleo/"):
                motivo = fallo_de_sistema(relativa, linea)
                if motivo:
                    fallos.append("%s:%d: %s" % (relativa, n, motivo))
            m = INCLUDE.match(linea)
            if not m:
                continue
            motivo = fallo_de(origen, carpeta(m.group(1)))
            if motivo:
                fallos.append("%s:%d: %s (%s)" % (relativa, n, m.group(1), motivo))
    return fallos


def main():
    raiz = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    fallos = revisar(raiz)
    for f in fallos:
        print(f)
    if fallos:
        print("%d líneas rompen las capas" % len(fallos))
        return 1
    print("capas en orden")
    return 0


if __name__ == "__main__":
    sys.exit(main())
