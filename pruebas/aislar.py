#!/usr/bin/env python3
"""Corre una orden de prueba aislada de la máquina.

  --red        en su propia red (solo loopback) si la máquina lo permite (unshare -n, como
               root); si no, en la de la máquina, como siempre.
  --x          con su propio servidor X (Xvfb, 1440x900), arrancado dentro de esa red: los
               sockets abstractos de X son de cada red.
  --hermetico  con HOME, carpetas XDG y escritorio propios (ver entorno_hermetico).

Uso: aislar.py [--red] [--x] [--hermetico] -- ORDEN [ARG...]

Solo biblioteca estándar; e2e/arnes.py usa entorno_hermetico para cada prueba.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# Lo que registra programas y servicios del escritorio: una prueba no debe ver los de la
# máquina (navegadores, gestores de archivos, servidores de avisos...), solo los que ponga ella.
CARPETAS_DE_LA_MAQUINA = {"applications", "dbus-1"}

# Lo que la sesión de quien corre las pruebas deja en el entorno y cambiaría lo que ve el
# programa.
VARIABLES_DE_SESION = (
    "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
    "XDG_SESSION_TYPE", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "WAYLAND_DISPLAY",
    "GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID", "GTK_USE_PORTAL",
    "GDK_DEBUG", "GSETTINGS_BACKEND", "GSETTINGS_SCHEMA_DIR", "BROWSER", "AT_SPI_BUS_ADDRESS",
    "LANGUAGE", "LC_ALL", "LC_MESSAGES")


def carpetas_de_datos(env):
    return [d for d in env.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share").split(":") if d]


def servicios_dbus(env):
    """Archivos .service de la máquina: {nombre del bus: [(archivo, Exec)]}."""
    salida = {}
    for datos in carpetas_de_datos(env):
        carpeta = os.path.join(datos, "dbus-1", "services")
        for archivo in sorted(os.listdir(carpeta)) if os.path.isdir(carpeta) else []:
            ruta = os.path.join(carpeta, archivo)
            campos = {}
            try:
                with open(ruta, errors="replace") as f:
                    for linea in f:
                        clave, igual, valor = linea.partition("=")
                        if igual:
                            campos.setdefault(clave.strip(), valor.strip())
            except OSError:
                continue
            if "Name" in campos:
                salida.setdefault(campos["Name"], []).append((ruta, campos.get("Exec", "")))
    return salida


def entorno_hermetico(carpeta, base=None):
    """Crea en `carpeta` un escritorio vacío y devuelve el entorno que lo usa.

    HOME y las carpetas XDG del usuario son propias y están vacías. XDG_DATA_DIRS son copias
    (enlaces) de las de la máquina sin applications/ ni dbus-1/: esquemas de GSettings, tipos
    MIME, iconos y temas siguen ahí, pero ningún programa ni servicio instalado; XDG_CONFIG_DIRS
    está vacía (sin mimeapps.list de la máquina). dconf lee solo la base del usuario y GIO no
    usa gvfs ni portales. Las carpetas quedan en `carpeta/{home,config,estado,datos,cache,run}`.
    """
    base = dict(os.environ if base is None else base)
    c = {n: os.path.join(carpeta, n) for n in
         ("home", "config", "estado", "datos", "cache", "run", "config-sistema", "sistema")}
    for ruta in c.values():
        os.makedirs(ruta, exist_ok=True)
    os.chmod(c["run"], 0o700)
    datos_sistema = []
    for n, origen in enumerate(carpetas_de_datos(base)):
        if not os.path.isdir(origen):
            continue
        copia = os.path.join(c["sistema"], str(n))
        os.makedirs(copia)
        for nombre in os.listdir(origen):
            if nombre not in CARPETAS_DE_LA_MAQUINA:
                os.symlink(os.path.join(origen, nombre), os.path.join(copia, nombre))
        datos_sistema.append(copia)
    perfil_dconf = os.path.join(carpeta, "perfil-dconf")
    with open(perfil_dconf, "w") as f:
        f.write("user-db:user\n")

    env = {k: v for k, v in base.items() if k not in VARIABLES_DE_SESION}
    env.update(HOME=c["home"], XDG_CONFIG_HOME=c["config"], XDG_STATE_HOME=c["estado"],
               XDG_DATA_HOME=c["datos"], XDG_CACHE_HOME=c["cache"], XDG_RUNTIME_DIR=c["run"],
               XDG_CONFIG_DIRS=c["config-sistema"], XDG_DATA_DIRS=":".join(datos_sistema),
               DCONF_PROFILE=perfil_dconf, GIO_USE_VFS="local", LANG="C.UTF-8",
               NO_AT_BRIDGE="1")
    return env


def con_informes_en(env, prefijo):
    """Los sanitizadores escriben sus informes en `prefijo`.PID en vez de en stderr."""
    env = dict(env)
    for variable in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
        opciones = [o for o in env.get(variable, "").split(":") if o and
                    not o.startswith("log_path=")]
        env[variable] = ":".join(opciones + ["log_path=" + prefijo])
    return env


def red_propia_posible():
    if os.environ.get("TINDA_RED_PROPIA") == "1":
        return False  # ya dentro
    if not shutil.which("unshare") or not shutil.which("ip"):
        return False
    return subprocess.run(["unshare", "-n", "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def arrancar_x():
    """Xvfb elige él mismo un número de pantalla libre (-displayfd): sin carreras entre
    pruebas que arrancan a la vez."""
    lectura, escritura = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(escritura), "-screen", "0", "1440x900x24",
                          "-nolisten", "tcp", "-noreset"], pass_fds=(escritura,),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(escritura)
    with os.fdopen(lectura) as f:
        numero = f.readline().strip()
    if not numero:
        x.wait()
        sys.exit("aislar: Xvfb no arrancó")
    return x, ":" + numero


def main(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    corte = argv.index("--")
    opciones, orden = set(argv[:corte]), argv[corte + 1:]
    if not orden or opciones - {"--red", "--x", "--hermetico"}:
        sys.exit(__doc__)

    if "--red" in opciones and red_propia_posible():
        os.environ["TINDA_RED_PROPIA"] = "1"
        resto = [o for o in argv if o != "--red"]
        os.execvp("unshare", ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"',
                              "aislar", sys.executable, os.path.abspath(__file__)] + resto)

    carpeta = None
    env = dict(os.environ)
    if "--hermetico" in opciones:
        carpeta = tempfile.mkdtemp(prefix="tinda-prueba-")
        env = entorno_hermetico(carpeta, env)
    x = None
    try:
        if "--x" in opciones:
            x, env["DISPLAY"] = arrancar_x()
        return subprocess.run(orden, env=env).returncode
    finally:
        if x is not None:
            x.terminate()
            x.wait()
        if carpeta is not None:
            shutil.rmtree(carpeta, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
