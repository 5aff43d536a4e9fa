#!/usr/bin/env python3
"""Corre una orden de prueba aislada de la máquina.

  --red        en su propia red (solo loopback) si la máquina lo permite (unshare -n, como
               root); si no, en la de la máquina, como siempre.
  --x          con su propio servidor X (Xvfb, 1440x900), arrancado dentro de esa red: los
               sockets abstractos de X son de cada red.
  --wayland    con su propio sway sin pantalla (1440x900) en vez de X: WAYLAND_DISPLAY (ruta
               absoluta del socket), SWAYSOCK y GDK_BACKEND=wayland, sin DISPLAY. sway no
               corre como root: como root se arranca como nobody (setpriv).
  --hermetico  con HOME, carpetas XDG y escritorio propios (ver entorno_hermetico).
  --escala=N   pantalla de escala N (entero): N veces más píxeles para los mismos 1440x900
               lógicos; en X, GDK_SCALE=N; en sway, la salida a escala N.

Uso: aislar.py [--red] [--x | --wayland] [--escala=N] [--hermetico] -- ORDEN [ARG...]

Solo biblioteca estándar; e2e/arnes.py usa entorno_hermetico para cada prueba.
"""

import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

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


def volver_a_correr_en_red_propia(marca):
    """Vuelve a lanzar el guion que llama (sys.argv) dentro de aislar.py --red, una sola vez:
    la variable `marca` dice que ya está dentro. Para los guiones de rendimiento, que sirven el
    origen en el puerto 5173 como las pruebas e2e."""
    if os.environ.get(marca):
        return
    os.environ[marca] = "1"
    os.execv(sys.executable, [sys.executable, os.path.abspath(__file__), "--red", "--",
                              sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:])


def red_propia_posible():
    if os.environ.get("TINDA_RED_PROPIA") == "1":
        return False  # ya dentro
    if not shutil.which("unshare") or not shutil.which("ip"):
        return False
    return subprocess.run(["unshare", "-n", "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def arrancar_x(escala=1):
    """Xvfb elige él mismo un número de pantalla libre (-displayfd): sin carreras entre
    pruebas que arrancan a la vez."""
    lectura, escritura = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(escritura), "-screen", "0",
                          "%dx%dx24" % (1440 * escala, 900 * escala),
                          "-nolisten", "tcp", "-noreset"], pass_fds=(escritura,),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(escritura)
    with os.fdopen(lectura) as f:
        numero = f.readline().strip()
    if not numero:
        x.wait()
        sys.exit("aislar: Xvfb no arrancó")
    return x, ":" + numero


# Solo la pantalla: sin barra, sin fondo, sin Xwayland (nada de X debe colarse) y nada que pida
# dispositivos de entrada. Las ventanas flotan a su tamaño, como en un escritorio de ventanas
# apiladas, en vez de repartirse la pantalla en mosaico.
CONFIG_SWAY = """output HEADLESS-1 resolution 1440x900
xwayland disable
for_window [app_id=".*"] floating enable
"""


def orden_sway(carpeta):
    """sway como nobody si somos root (se niega a correr como root); si no, como nosotros."""
    orden = ["sway", "-c", os.path.join(carpeta, "sway.conf")]
    if os.geteuid() != 0:
        return orden
    try:
        nadie = pwd.getpwnam("nobody")
        uid, gid = nadie.pw_uid, nadie.pw_gid
    except KeyError:
        uid = gid = 65534
    os.chown(carpeta, uid, gid)
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"] + orden


def config_sway(escala=1):
    if escala == 1:
        return CONFIG_SWAY
    return CONFIG_SWAY.replace("resolution 1440x900", "resolution %dx%d scale %d"
                               % (1440 * escala, 900 * escala, escala))


def arrancar_wayland(env, escala=1):
    """Arranca sway en una carpeta de ejecución propia (0700, del usuario de sway) y espera a
    que conteste por IPC con su salida puesta. Devuelve (proceso, carpeta, variables)."""
    carpeta = tempfile.mkdtemp(prefix="tinda-sway-")
    with open(os.path.join(carpeta, "sway.conf"), "w") as f:
        f.write(config_sway(escala))
    orden = orden_sway(carpeta)
    entorno = {k: v for k, v in env.items() if k not in
               VARIABLES_DE_SESION + ("DISPLAY", "XAUTHORITY", "SWAYSOCK")}
    entorno.update(XDG_RUNTIME_DIR=carpeta, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
    registro = open(os.path.join(carpeta, "sway.log"), "w")
    sway = subprocess.Popen(orden, env=entorno, stdout=registro, stderr=registro,
                            stdin=subprocess.DEVNULL)
    registro.close()

    def en_marcha():
        sockets = glob.glob(os.path.join(carpeta, "sway-ipc.*.sock"))
        pantallas = glob.glob(os.path.join(carpeta, "wayland-[0-9]*"))
        pantallas = [p for p in pantallas if not p.endswith(".lock")]
        if not sockets or not pantallas:
            return None
        r = subprocess.run(["swaymsg", "-s", sockets[0], "-r", "-t", "get_outputs"],
                           capture_output=True, text=True)
        if r.returncode != 0 or '"active": true' not in r.stdout:
            return None
        return {"WAYLAND_DISPLAY": pantallas[0], "SWAYSOCK": sockets[0],
                "XDG_RUNTIME_DIR": carpeta, "GDK_BACKEND": "wayland"}

    fin = time.monotonic() + 30
    while True:
        variables = en_marcha()
        if variables:
            return sway, carpeta, variables
        if sway.poll() is not None or time.monotonic() > fin:
            parar(sway)
            with open(os.path.join(carpeta, "sway.log"), errors="replace") as f:
                sys.stderr.write(f.read()[-3000:])
            shutil.rmtree(carpeta, ignore_errors=True)
            sys.exit("aislar: sway no arrancó")
        time.sleep(0.05)


def parar(proceso):
    if proceso.poll() is None:
        proceso.terminate()
        try:
            proceso.wait(10)
        except subprocess.TimeoutExpired:
            proceso.kill()
            proceso.wait()


def main(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    corte = argv.index("--")
    opciones, orden = set(argv[:corte]), argv[corte + 1:]
    escalas = {o for o in opciones if o.startswith("--escala=")}
    opciones -= escalas
    escala = escalas.pop().partition("=")[2] if len(escalas) == 1 else "1" if not escalas else ""
    if (not orden or opciones - {"--red", "--x", "--wayland", "--hermetico"} or
            {"--x", "--wayland"} <= opciones or not escala.isdigit() or int(escala) < 1):
        sys.exit(__doc__)
    escala = int(escala)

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
    x = sway = carpeta_sway = None
    try:
        if "--x" in opciones:
            env.pop("WAYLAND_DISPLAY", None)
            x, env["DISPLAY"] = arrancar_x(escala)
            if escala != 1:
                env["GDK_SCALE"] = str(escala)
        if "--wayland" in opciones:
            sway, carpeta_sway, variables = arrancar_wayland(env, escala)
            for variable in ("DISPLAY", "XAUTHORITY"):
                env.pop(variable, None)
            if carpeta is not None:
                del variables["XDG_RUNTIME_DIR"]  # la hermética; el socket va por ruta absoluta
            env.update(variables)
        return subprocess.run(orden, env=env).returncode
    finally:
        if x is not None:
            parar(x)
        if sway is not None:
            parar(sway)
            shutil.rmtree(carpeta_sway, ignore_errors=True)
        if carpeta is not None:
            shutil.rmtree(carpeta, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
