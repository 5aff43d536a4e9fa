// Panel "Puente" de la demo y guiones de prueba: llamadas a window.__TINDA__.invoke con su
// resultado a la vista y en el informe. Los guiones son secuencias fijas de este archivo; la
// página nunca ejecuta código que le llegue de fuera.
(function () {
  "use strict";

  var api = window.__TINDA__;
  var informar = window.informar || function () { return Promise.resolve(); };

  var DESCARGA = "http://localhost:5173/app.css";
  // La del guion básico no es texto: abrir un texto terminado pregunta antes en un diálogo
  // (puede ser un guion) y dejaría el guion esperando la respuesta.
  var DESCARGA_GUION = "http://localhost:5173/archivos/mediano.bin";

  // [grupo, comando, argumentos de ejemplo]
  var COMANDOS = [
    ["General", "tinda_version", {}],
    ["General", "tinda_abrir_fuera", { url: "https://ejemplo.invalid/desde-puente" }],
    ["General", "tinda_no_leidos", { total: 7 }],
    ["Apariencia", "tinda_tema", { oscuro: true }],
    ["Apariencia", "tinda_transparencia_reducida", {}],
    ["Apariencia", "tinda_vidrio", { activo: true, intensidad: 70 }],
    ["Apariencia", "tinda_vidrio_estado", {}],
    ["Avisos", "tinda_notificar",
     { titulo: "Ana Ruiz", cuerpo: "¿Nos vemos a las cinco?", destino: "/c/ana", sonido: true }],
    ["Avisos", "tinda_permiso_notificaciones", { pedir: true }],
    ["Descargas", "tinda_descarga_iniciar",
     { url: DESCARGA, nombre: "app.css", archivo: "app.css", total: 4096 }],
    ["Descargas", "tinda_descargas_lista", {}],
    ["Descargas", "tinda_descarga_abrir", { id: "d1" }],
    ["Descargas", "tinda_descarga_mostrar", { id: "d1" }],
    ["Descargas", "tinda_descarga_cancelar", { id: "d1" }],
    ["Descargas", "tinda_descarga_reintentar", { id: "d1", url: DESCARGA }],
    ["Descargas", "tinda_descarga_quitar", { id: "d1" }],
    ["Descargas", "tinda_descargas_limpiar", {}]
  ];

  // Un error legible del programa llega como su valor JSON; uno de red (acceso denegado) como
  // excepción de fetch, que se describe para no confundir los dos.
  function valorDeError(e) {
    if (e instanceof Error) return { excepcion: e.name, mensaje: e.message };
    return e === undefined ? null : e;
  }

  function invocar(nombre, args) {
    if (!api) return Promise.reject(new Error("sin window.__TINDA__"));
    try {
      return Promise.resolve(api.invoke(nombre, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // --- Panel ---

  var filas = Object.create(null);

  function mostrar(nombre, ok, valor) {
    var fila = filas[nombre];
    if (!fila) return;
    var texto = JSON.stringify(valor);
    fila.salida.textContent = (ok ? "→ " : "✕ ") + (texto === undefined ? "undefined" : texto);
    fila.salida.className = "orden-salida " + (ok ? "bien" : "mal");
  }

  function llamar(nombre, args, extra) {
    return invocar(nombre, args).then(function (v) {
      return { ok: true, valor: v === undefined ? null : v };
    }, function (e) {
      return { ok: false, valor: valorDeError(e) };
    }).then(function (r) {
      mostrar(nombre, r.ok, r.valor);
      var informe = {
        evento: "resultado", nombre: nombre, args: args === undefined ? null : args,
        ok: r.ok, valor: r.valor, pagina: location.href
      };
      Object.keys(extra || {}).forEach(function (k) { informe[k] = extra[k]; });
      return informar(informe).then(function () { return informe; });
    });
  }

  function construirPanel() {
    var lista = document.getElementById("puente-ordenes");
    if (!lista) return;
    var grupo = null;
    COMANDOS.forEach(function (c) {
      if (c[0] !== grupo) {
        grupo = c[0];
        var h = document.createElement("h3");
        h.textContent = grupo;
        lista.appendChild(h);
      }
      var fila = document.createElement("div");
      fila.className = "orden";
      var nombre = document.createElement("code");
      nombre.textContent = c[1].replace(/^tinda_/, "");
      nombre.title = c[1];
      var args = document.createElement("input");
      args.type = "text";
      args.spellcheck = false;
      args.value = JSON.stringify(c[2]);
      args.setAttribute("aria-label", "Argumentos de " + c[1]);
      var boton = document.createElement("button");
      boton.type = "button";
      boton.textContent = "Llamar";
      var salida = document.createElement("output");
      salida.className = "orden-salida";
      boton.addEventListener("click", function () {
        var valor;
        try {
          valor = JSON.parse(args.value);
        } catch (e) {
          salida.textContent = "✕ JSON no válido: " + e.message;
          salida.className = "orden-salida mal";
          return;
        }
        salida.textContent = "…";
        salida.className = "orden-salida";
        llamar(c[1], valor, { desde: "panel" });
      });
      fila.appendChild(nombre);
      fila.appendChild(args);
      fila.appendChild(boton);
      fila.appendChild(salida);
      lista.appendChild(fila);
      filas[c[1]] = { salida: salida };
    });

    var selector = document.getElementById("puente-guion");
    Object.keys(GUIONES).forEach(function (n) {
      if (GUIONES[n].manual === false) return;
      var o = document.createElement("option");
      o.value = o.textContent = n;
      selector.appendChild(o);
    });
    document.getElementById("puente-ejecutar").addEventListener("click", function () {
      ejecutar(selector.value, {});
    });
  }

  function abrirPanel(abierto) {
    var panel = document.getElementById("puente");
    var boton = document.getElementById("alternar-puente");
    if (!panel) return;
    var otro = document.getElementById("descargas");
    if (abierto && otro) {
      otro.hidden = true;
      document.getElementById("alternar-descargas").setAttribute("aria-expanded", "false");
    }
    panel.hidden = !abierto;
    if (boton) boton.setAttribute("aria-expanded", String(abierto));
  }

  // --- Guiones ---

  function esperar(ms) {
    return new Promise(function (listo) { setTimeout(listo, ms); });
  }

  // Las llamadas de una lista, una tras otra, cada una con su informe.
  function casos(lista) {
    return function (g) {
      return lista.reduce(function (p, c) {
        return p.then(function () { return llamar(c[0], c[1], { guion: g.nombre }); });
      }, Promise.resolve());
    };
  }

  var LARGA = "https://ejemplo.invalid/" + new Array(4100).join("a");

  var BASICOS = [
    ["tinda_version", {}],
    ["tinda_version", { sobra: 1 }],
    ["tinda_transparencia_reducida", {}],
    ["tinda_vidrio_estado", {}],
    ["tinda_no_leidos", { total: 7 }],
    ["tinda_no_leidos", { total: -1 }],
    ["tinda_no_leidos", { total: 3.5 }],
    ["tinda_no_leidos", { total: "7" }],
    ["tinda_no_leidos", { total: null }],
    ["tinda_no_leidos", {}],
    ["tinda_no_leidos", [7]],
    ["tinda_abrir_fuera", { url: "https://ejemplo.invalid/puente?a=1" }],
    ["tinda_abrir_fuera", { url: "HTTP://Ejemplo.INVALID:80/x/../y" }],
    ["tinda_abrir_fuera", { url: "mailto:ana@ejemplo.invalid" }],
    ["tinda_abrir_fuera", { url: "tinda://abrir?a=1" }],
    ["tinda_abrir_fuera", { url: "file:///etc/passwd" }],
    ["tinda_abrir_fuera", { url: "https://ana:clave@ejemplo.invalid/" }],
    ["tinda_abrir_fuera", { url: LARGA }],
    ["tinda_abrir_fuera", { url: 5 }],
    ["tinda_vidrio", { activo: true, intensidad: 101 }],
    ["tinda_vidrio", { activo: true, intensidad: -1 }],
    ["tinda_vidrio", { activo: "sí" }],
    ["tinda_vidrio", { activo: false, intensidad: 30 }],
    ["tinda_vidrio", { activo: true }],
    ["tinda_vidrio_estado", {}],
    ["tinda_tema", { oscuro: "sí" }],
    ["tinda_tema", { oscuro: false }],
    ["tinda_inexistente", {}],
    ["tinda_notificar", { titulo: "Ana", cuerpo: "Hola", destino: "/c/ana" }],
    ["tinda_notificar", { titulo: "Ana" }],
    ["tinda_permiso_notificaciones", {}],
    ["tinda_permiso_notificaciones", { pedir: false }],
    ["tinda_descarga_iniciar",
     { url: DESCARGA_GUION, nombre: "mediano.bin", archivo: "mediano.bin" }],
    ["tinda_descarga_iniciar",
     { url: DESCARGA_GUION, nombre: "mediano.bin", archivo: "mediano.bin", total: -5 }],
    ["tinda_descarga_abrir", { id: "d1" }],
    ["tinda_descarga_abrir", {}],
    ["tinda_descarga_cancelar", { id: "d1" }],
    ["tinda_descarga_mostrar", { id: "d1" }],
    ["tinda_descarga_quitar", { id: "d1" }],
    ["tinda_descarga_reintentar", { id: "d1", url: DESCARGA_GUION }],
    ["tinda_descargas_limpiar", {}],
    ["tinda_descargas_lista", {}]
  ];

  // Espera a que prefers-color-scheme dé lo pedido (o se rinde a los 10 s) y lo informa.
  function esquema(g, pedido) {
    var consulta = matchMedia("(prefers-color-scheme: dark)");
    var fin = Date.now() + 10000;
    function mirar() {
      if (consulta.matches === pedido || Date.now() > fin) {
        return informar({ evento: "esquema", guion: g.nombre, pedido: pedido,
                          oscuro: consulta.matches, pagina: location.href });
      }
      return esperar(100).then(mirar);
    }
    return mirar();
  }

  function tema(g) {
    var consulta = matchMedia("(prefers-color-scheme: dark)");
    return informar({ evento: "esquema", guion: g.nombre, pedido: null,
                      oscuro: consulta.matches, pagina: location.href })
      .then(function () { return llamar("tinda_tema", { oscuro: true }, { guion: g.nombre }); })
      .then(function () { return esquema(g, true); })
      .then(function () { return llamar("tinda_tema", { oscuro: false }, { guion: g.nombre }); })
      .then(function () { return esquema(g, false); });
  }

  // La llamada que contesta desde un hilo de trabajo no debe retener a la siguiente.
  function permiso(g) {
    var orden = [];
    function anotar(informe) { orden.push(informe.nombre); }
    var lenta = llamar("tinda_permiso_notificaciones", { pedir: true }, { guion: g.nombre })
      .then(anotar);
    var rapida = llamar("tinda_version", {}, { guion: g.nombre }).then(anotar);
    return Promise.all([lenta, rapida]).then(function () {
      return informar({ evento: "orden", guion: g.nombre, orden: orden, pagina: location.href });
    });
  }

  // Intentos a mano contra el puente, como los de sonda.js, con mode "no-cors": sin Origin.
  function rechazos(g) {
    var intentos = [["tinda_vidrio", '{"activo":false}'], ["tinda_no_leidos", '{"total":5}']];
    var hecho = intentos.reduce(function (p, par) {
      return p.then(function () {
        return fetch("tinda-app://ipc/" + par[0], { method: "POST", mode: "no-cors", body: par[1] })
          .then(function (r) {
            return { resultado: "respuesta", estado: r.status, tipo: r.type };
          }, function (e) {
            return { resultado: "error", detalle: String(e) };
          }).then(function (r) {
            r.evento = "rechazo";
            r.marco = "no-cors";
            r.nombre = par[0];
            return informar(r);
          });
      });
    }, Promise.resolve());
    return hecho.then(function () { return marcos(g); });
  }

  // Marcos de otro origen (otro nombre de máquina; otro puerto si la prueba lo da) y uno con
  // sandbox: ninguno tiene la API y sus intentos a mano deben fallar. Uno del mismo origen,
  // solo con tinda_version, muestra que desde un marco el intento llega al programa.
  function marcos(g) {
    var base = location.protocol + "//";
    var lista = [["mismo-origen", "/sonda.html?marco=mismo-origen&inofensivo=1"],
                 ["otro-host", base + "127.0.0.1:" + location.port + "/sonda.html?marco=otro-host"]];
    if (g.datos.puerto_ajeno)
      lista.push(["otro-puerto", base + "localhost:" + g.datos.puerto_ajeno + "/sonda.html?marco=otro-puerto"]);
    lista.push(["sandbox", null]);
    var caja = document.createElement("div");
    caja.className = "marcos-sonda";
    document.body.appendChild(caja);
    var pendientes = Object.create(null);
    lista.forEach(function (m) { pendientes[m[0]] = true; });

    return new Promise(function (listo) {
      var plazo = setTimeout(fin, 20000);
      function fin() {
        clearTimeout(plazo);
        window.removeEventListener("message", alMensaje);
        var resto = Object.keys(pendientes).map(function (marco) {
          return informar({ evento: "rechazo", marco: marco, nombre: null,
                            resultado: "sin respuesta del marco" });
        });
        Promise.all(resto).then(function () {
          caja.remove();
          listo();
        });
      }
      function alMensaje(e) {
        var d = e.data;
        if (!d || typeof d.sonda !== "string" || !pendientes[d.sonda]) return;
        delete pendientes[d.sonda];
        var informes = d.resultados.map(function (r) {
          r.evento = "rechazo";
          r.marco = d.sonda;
          r.api = d.api;
          r.origen = d.origen;
          return informar(r);
        });
        Promise.all(informes).then(function () {
          if (Object.keys(pendientes).length === 0) fin();
        });
      }
      window.addEventListener("message", alMensaje);
      lista.forEach(function (m) {
        var f = document.createElement("iframe");
        f.title = "sonda " + m[0];
        if (m[1] === null) {
          f.setAttribute("sandbox", "allow-scripts");
          f.srcdoc = "<p>sandbox</p><script src=\"" + location.origin +
            "/sonda.js\" data-marco=\"" + m[0] + "\"><\/script>";
        } else {
          f.src = m[1];
        }
        caja.appendChild(f);
      });
    });
  }

  // window.open pide un gesto del usuario: el guion pone un botón y la prueba hace clic en él.
  function abrirSecundaria(g) {
    return new Promise(function (listo) {
      var boton = document.createElement("button");
      boton.id = "boton-guion";
      boton.type = "button";
      boton.className = "boton-guion";
      boton.textContent = "Abrir la ventana secundaria con su guion";
      boton.addEventListener("click", function () {
        window.open("/emergente.html?n=3&guion=secundaria");
        boton.remove();
        listo();
      });
      document.body.appendChild(boton);
      var b = boton.getBoundingClientRect();
      informar({ evento: "clic_pedido", guion: g.nombre, pagina: location.href,
                 rect: { x: b.x, y: b.y, ancho: b.width, alto: b.height },
                 ancho: window.innerWidth, dpr: window.devicePixelRatio });
    });
  }

  // Ida y vuelta de tinda_version, una tras otra; solo el resumen va al informe.
  async function banco(g) {
    var n = g.datos.n || 10000;
    var calentamiento = g.datos.calentamiento === undefined ? 200 : g.datos.calentamiento;
    for (var i = 0; i < calentamiento; i++) await api.invoke("tinda_version", {});
    var tiempos = new Float64Array(n);
    var inicio = performance.now();
    for (var j = 0; j < n; j++) {
      var t0 = performance.now();
      await api.invoke("tinda_version", {});
      tiempos[j] = performance.now() - t0;
    }
    var total = performance.now() - inicio;
    tiempos.sort();
    // Con un reloj de 1 ms cada medida sale en escalones: el reparto por milisegundos lo dice.
    var reparto = {};
    for (var k = 0; k < n; k++) {
      var ms = Math.min(10, Math.floor(tiempos[k] + 1e-9));
      var cubo = ms >= 10 ? "10+" : String(ms);
      reparto[cubo] = (reparto[cubo] || 0) + 1;
    }
    var percentil = function (p) { return tiempos[Math.min(n - 1, Math.floor(p * n))]; };
    // La resolución del reloj de la página: con relojes groseros las cifras salen en escalones.
    var a = performance.now(), b = a;
    while (b === a) b = performance.now();
    return informar({
      evento: "banco", guion: g.nombre, comando: "tinda_version", n: n,
      calentamiento: calentamiento, total_ms: total, mediana_ms: percentil(0.5),
      p99_ms: percentil(0.99), min_ms: tiempos[0], max_ms: tiempos[n - 1],
      media_ms: total / n, por_segundo: n / (total / 1000), reparto_ms: reparto,
      resolucion_ms: b - a, pagina: location.href
    });
  }

  // Un cuerpo justo en el máximo (1 MiB) pasa; uno mucho mayor se rechaza con un error
  // legible y la ventana sigue atendiendo. El informe lleva el tamaño, no el relleno.
  function cuerpoGrande(g) {
    var maximo = 1024 * 1024;
    var prefijo = '{"relleno":"', cola = '"}';
    var tamanos = [maximo, g.datos.grande || 64 * maximo];
    var hecho = tamanos.reduce(function (p, n) {
      return p.then(function () {
        var relleno = new Array(n - prefijo.length - cola.length + 1).join("x");
        return llamar("tinda_version", { relleno: relleno },
                      { guion: g.nombre, args: { bytes: n } });
      });
    }, Promise.resolve());
    return hecho.then(function () { return llamar("tinda_version", {}, { guion: g.nombre }); });
  }

  // Llamadas a mano con cada clase de cuerpo que la página puede mandar, sin la cabecera de
  // los argumentos, y una con la cabecera anidada 500 000 niveles; luego argumentos anidados
  // por la API, texto no ASCII y una llamada normal. Cada una
  // informa lo que contestó el programa (o la excepción de fetch).
  function anidado(n) {
    var v = [];
    for (var i = 1; i < n; i++) v = [v];
    return v;
  }
  // Un megabyte de corchetes, dentro del máximo.
  var NIVELES = 500000;
  var CUERPOS = [
    ["cadena", function () { return '{"a":1}'; }],
    ["arraybuffer", function () { return new TextEncoder().encode('{"a":1}').buffer; }],
    ["uint8array", function () { return new TextEncoder().encode('{"a":1}'); }],
    ["blob", function () { return new Blob(["{}"]); }],
    ["blob_json", function () { return new Blob(["{}"], { type: "application/json" }); }],
    ["blob_vacio", function () { return new Blob([]); }],
    ["formdata", function () { var f = new FormData(); f.append("a", "1"); return f; }],
    ["formdata_blob", function () {
      var f = new FormData(); f.append("a", new Blob(["xyz"]), "a.bin"); return f;
    }],
    ["urlsearchparams", function () { return new URLSearchParams("a=1&b=2"); }],
    ["stream", function () {
      return new ReadableStream({ start: function (c) {
        c.enqueue(new TextEncoder().encode("{}")); c.close();
      } });
    }],
    ["anidado", function () { return "[".repeat(NIVELES) + "]".repeat(NIVELES); }],
    // Lo mismo en la cabecera de los argumentos, que sí se lee (JSON.stringify no llega a tanto).
    ["cabecera_anidada", null, "[".repeat(NIVELES) + "]".repeat(NIVELES)]
  ];

  function cuerpos(g) {
    // datos.tipos: solo esos (para ver cada fallo por separado).
    var lista = CUERPOS.filter(function (c) {
      return !g.datos.tipos || g.datos.tipos.indexOf(c[0]) >= 0;
    });
    var hecho = lista.reduce(function (p, c) {
      return p.then(function () {
        var opciones = { method: "POST" };
        if (c[1]) opciones.body = c[1]();
        else opciones.headers = { "X-Tinda-Argumentos": c[2] };
        if (c[0] === "stream") opciones.duplex = "half";
        return fetch("tinda-app://ipc/tinda_version", opciones).then(function (r) {
          return r.text().then(function (t) {
            var v;
            try { v = JSON.parse(t); } catch (e) { v = t; }
            return { resultado: "respuesta", estado: r.status, valor: v };
          });
        }, function (e) {
          return { resultado: "error", detalle: String(e) };
        }).then(function (r) {
          r.evento = "cuerpo";
          r.guion = g.nombre;
          r.tipo = c[0];
          return informar(r);
        });
      });
    }, Promise.resolve());
    var n = g.datos.profundidad || 1000;
    return hecho
      .then(function () {
        return llamar("tinda_version", { a: anidado(n) }, { guion: g.nombre, args: { anidado: n } });
      })
      .then(function () {
        return llamar("tinda_abrir_fuera", { url: "https://ejemplo.invalid/ñandú?q=\u{1F600}\u007f" },
                      { guion: g.nombre });
      })
      .then(function () { return llamar("tinda_version", {}, { guion: g.nombre }); });
  }

  // Un marco de otro origen (otro nombre de máquina) manda datos.veces cuerpos de datos.mib MiB
  // al puente, uno tras otro, y cuenta cómo acabaron.
  function marcoGrande(g) {
    var f = document.createElement("iframe");
    f.title = "marco grande";
    return new Promise(function (listo) {
      var plazo = setTimeout(fin, 120000);
      function fin(d) {
        clearTimeout(plazo);
        window.removeEventListener("message", alMensaje);
        listo(informar({ evento: "marco_grande", guion: g.nombre, marco: d || null,
                         pagina: location.href }));
      }
      function alMensaje(e) {
        if (e.data && e.data.sonda === "grande") fin(e.data);
      }
      window.addEventListener("message", alMensaje);
      f.src = location.protocol + "//127.0.0.1:" + location.port +
        "/sonda.html?marco=grande&mib=" + (g.datos.mib || 256) + "&veces=" + (g.datos.veces || 1);
      document.body.appendChild(f);
    }).then(function () { f.remove(); });
  }

  // datos.n (300) llamadas a la vez a datos.comando (tinda_version), cada una con un relleno
  // que deja sus argumentos en datos.bytes (1 MiB); se cuentan las respuestas.
  function aLaVez(g) {
    var n = g.datos.n || 300, bytes = g.datos.bytes || 1024 * 1024;
    var relleno = "x".repeat(Math.max(0, bytes - '{"relleno":""}'.length));
    var cuenta = { ok: 0, errores: {} };
    var llamadas = [];
    for (var i = 0; i < n; i++) {
      llamadas.push(invocar(g.datos.comando || "tinda_version", { relleno: relleno }).then(function () {
        cuenta.ok++;
      }, function (e) {
        var k = JSON.stringify(valorDeError(e));
        cuenta.errores[k] = (cuenta.errores[k] || 0) + 1;
      }));
    }
    return Promise.all(llamadas).then(function () {
      return informar({ evento: "a_la_vez", guion: g.nombre, n: n, bytes: bytes, ok: cuenta.ok,
                        errores: cuenta.errores, pagina: location.href });
    });
  }

  // Un iframe de otro origen intenta abrir el correo una y otra vez sin gesto del usuario
  // (/salidas.html); cuando acaba, informa.
  function salidasMarco(g) {
    var f = document.createElement("iframe");
    f.title = "salidas";
    return new Promise(function (listo) {
      var plazo = setTimeout(fin, 20000);
      function fin(d) {
        clearTimeout(plazo);
        window.removeEventListener("message", alMensaje);
        listo(informar({ evento: "salidas", guion: g.nombre, marco: d || null,
                         pagina: location.href }));
      }
      function alMensaje(e) {
        if (e.data && typeof e.data.salidas === "number") fin(e.data);
      }
      window.addEventListener("message", alMensaje);
      f.src = location.protocol + "//127.0.0.1:" + location.port + "/salidas.html?n=" +
        (g.datos.n || 6);
      document.body.appendChild(f);
    }).then(function () { f.remove(); });
  }

  // Baja datos.url y, cuando termina, pide abrirla (el programa puede preguntar antes); con
  // datos.veces, esas peticiones a la vez.
  function descargarYAbrir(g) {
    var d = g.datos;
    return invocar("tinda_descarga_iniciar", { url: d.url, nombre: d.archivo, archivo: d.archivo })
      .then(function (r) {
        var fin = Date.now() + 30000;
        function mirar() {
          return invocar("tinda_descargas_lista", {}).then(function (lista) {
            var esta = lista.filter(function (x) { return x.id === r.id; })[0];
            if (esta && esta.estado === "completada") return r.id;
            if (Date.now() > fin || (esta && esta.estado !== "en_cola" &&
                                     esta.estado !== "descargando"))
              throw new Error("la descarga no terminó: " + JSON.stringify(esta));
            return esperar(100).then(mirar);
          });
        }
        return mirar();
      }).then(function (id) {
        return informar({ evento: "abriendo", guion: g.nombre, id: id, pagina: location.href })
          .then(function () {
            var llamadas = [];
            for (var i = 0; i < (d.veces || 1); i++)
              llamadas.push(llamar("tinda_descarga_abrir", { id: id }, { guion: g.nombre }));
            return Promise.all(llamadas);
          });
      });
  }

  // La orden de arrastrar la ventana sin un botón pulsado, como la de una página que llama
  // tarde: el programa no debe empezar un arrastre que nadie sostiene.
  function arrastreSuelto(g) {
    return fetch("tinda-app://ipc/__armazon/arrastrar", {
      method: "POST", headers: { "Content-Type": "application/json" }, body: "{}"
    }).then(function (r) {
      return informar({ evento: "resultado", nombre: "__armazon/arrastrar", args: {},
                        ok: r.ok, valor: r.status, guion: g.nombre, pagina: location.href });
    });
  }

  function sinManual(f) {
    f.manual = false;
    return f;
  }

  var GUIONES = {
    puente_basico: casos(BASICOS),
    // Avisos: el permiso, un destino que no vale y un aviso cuyo texto no debe volverse marcado.
    avisos: casos([
      ["tinda_permiso_notificaciones", { pedir: false }],
      ["tinda_permiso_notificaciones", { pedir: true }],
      ["tinda_notificar", { titulo: "Ana", cuerpo: "Hola", destino: "/c/ana" }],
      ["tinda_notificar", { titulo: "Ana <i>Ruiz</i>", cuerpo: "<b>x</b> & <a href='y'>z</a>",
                            destino: "/t/7/c/9/mensaje/3" }]]),
    aviso_callado: casos([["tinda_notificar", { titulo: "Callado", cuerpo: "sin sonido",
                                                destino: "/t/7/c/10", sonido: false }]]),
    // Otro aviso, con su propio destino: lo que se haga al pulsarlo va detrás de lo anterior.
    aviso_despues: casos([["tinda_notificar", { titulo: "Después", cuerpo: "otro",
                                                destino: "/t/7/c/11" }]]),
    insignia: casos([7, 0, 99, 100, 250, -1, 1].map(function (t) {
      return ["tinda_no_leidos", { total: t }];
    })),
    vidrio: casos([["tinda_vidrio_estado", {}], ["tinda_vidrio", { activo: false }],
                   ["tinda_vidrio_estado", {}], ["tinda_vidrio", { activo: true, intensidad: 40 }],
                   ["tinda_vidrio_estado", {}]]),
    vidrio_apagar: casos([["tinda_vidrio", { activo: false, intensidad: 10 }],
                          ["tinda_vidrio_estado", {}]]),
    vidrio_encender: casos([["tinda_vidrio", { activo: true, intensidad: 40 }]]),
    abrir_fuera: casos([["tinda_abrir_fuera", { url: "https://ejemplo.invalid/sin-navegador" }]]),
    version: casos([["tinda_version", {}]]),
    estado: casos([["tinda_vidrio_estado", {}]]),
    transparencia: casos([["tinda_transparencia_reducida", {}]]),
    secundaria: casos([["tinda_version", {}], ["tinda_vidrio_estado", {}]]),
    tema_oscuro: tema,
    permiso_no_bloquea: permiso,
    rechazos: rechazos,
    abrir_secundaria: sinManual(abrirSecundaria),
    banco: sinManual(banco),
    cuerpo_grande: sinManual(cuerpoGrande),
    cuerpos: sinManual(cuerpos),
    marco_grande: sinManual(marcoGrande),
    a_la_vez: sinManual(aLaVez),
    salidas_marco: sinManual(salidasMarco),
    descargar_y_abrir: sinManual(descargarYAbrir),
    arrastre_suelto: sinManual(arrastreSuelto)
  };

  function ejecutar(nombre, datos) {
    // Otros paneles de la demo (descargas.js) añaden los suyos en window.guionesDemo.
    var guion = GUIONES[nombre] || (window.guionesDemo && window.guionesDemo[nombre]);
    if (document.getElementById("puente")) abrirPanel(true);
    var g = { nombre: nombre, datos: datos || {} };
    var corrida = guion ? Promise.resolve().then(function () { return guion(g); })
      : Promise.reject(new Error("guion desconocido"));
    return corrida.then(function () {
      return informar({ evento: "guion", nombre: nombre, estado: "hecho", pagina: location.href });
    }, function (e) {
      return informar({ evento: "guion", nombre: nombre, estado: "error", detalle: String(e),
                        pagina: location.href });
    });
  }

  // La cola del servidor (solo con --guion o --guiones): se pregunta en bucle con espera
  // larga; un 404 dice que no hay cola y se deja de preguntar.
  function seguirCola() {
    return fetch("/__guion?espera=20", { cache: "no-store" }).then(function (r) {
      if (r.status === 404) return null;
      if (!r.ok) return esperar(1000).then(seguirCola);
      return r.json().then(function (entrada) {
        var siguiente = entrada.guion ? ejecutar(entrada.guion, entrada.datos) : Promise.resolve();
        return siguiente.then(seguirCola);
      });
    }, function () {
      return esperar(1000).then(seguirCola);
    });
  }

  window.__demo = Object.freeze({ llamar: function (nombre, args) { return llamar(nombre, args); } });

  construirPanel();
  var alternar = document.getElementById("alternar-puente");
  if (alternar) {
    alternar.addEventListener("click", function () {
      abrirPanel(document.getElementById("puente").hidden);
    });
  }

  // Tras el informe de carga: así las pruebas ven "carga" antes que cualquier resultado.
  var cargada = new Promise(function (listo) {
    if (document.readyState === "complete") listo();
    else window.addEventListener("load", function () { listo(); });
  });
  Promise.all([cargada, window.informeCarga]).then(function () {
    var consulta = new URLSearchParams(location.search);
    var antes = consulta.get("guion") ? ejecutar(consulta.get("guion"), {}) : Promise.resolve();
    // Solo la página principal de la web sigue la cola; las demás, con su ?guion= les basta.
    if (document.body.dataset.cola === "si") antes.then(seguirCola);
  });
})();
