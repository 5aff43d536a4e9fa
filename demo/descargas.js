// Panel "Descargas" de la demo: la lista la cuenta solo el evento "tinda:descargas" (y la
// consulta inicial); los botones llaman a los comandos de descarga. Los archivos de prueba los
// genera servidor.py bajo /archivos/.
(function () {
  "use strict";

  var api = window.__TINDA__;
  var informar = window.informar || function () { return Promise.resolve(); };

  // [archivo, etiqueta, tamaño que la página declara o null]
  var ARCHIVOS = [
    ["pequeno.txt", "Pequeño (2 KiB)", 2048],
    ["mediano.bin", "Mediano (8 MiB)", 8 << 20],
    ["grande.bin", "Grande (256 MiB)", 256 << 20],
    ["lento.bin", "Lento (2 MiB a 256 KiB/s)", 2 << 20],
    ["sin-longitud.bin", "Sin longitud (3 MiB)", null],
    ["vacio.bin", "Vacío", 0],
    ["prohibido.bin", "Falla con 403", null],
    ["no-existe.bin", "Falla con 404", null],
    ["ocupado.bin", "Falla con 503", null]
  ];

  var ESTADOS = {
    en_cola: "En cola",
    descargando: "Descargando",
    completada: "Completada",
    fallida: "Fallida",
    cancelada: "Cancelada"
  };

  var panel, lista, aviso;
  var ultima = Object.create(null); // id -> registro, tal como llegó
  var peticiones = [];              // promesas de las últimas llamadas (para los guiones)

  function llamar(nombre, args) {
    if (!api) return Promise.reject(new Error("sin window.__TINDA__"));
    var p = Promise.resolve().then(function () { return api.invoke(nombre, args || {}); });
    p.catch(function (e) {
      aviso.textContent = nombre + ": " + (typeof e === "string" ? e : String(e));
    });
    peticiones.push(p);
    return p;
  }

  function urlDe(archivo) {
    return location.origin + "/archivos/" + archivo;
  }

  function tamano(n) {
    if (n >= 1 << 20) return (n / (1 << 20)).toFixed(1) + " MiB";
    if (n >= 1024) return (n / 1024).toFixed(1) + " KiB";
    return n + " B";
  }

  function boton(texto, clase, accion) {
    var b = document.createElement("button");
    b.type = "button";
    b.textContent = texto;
    b.className = clase;
    b.addEventListener("click", accion);
    return b;
  }

  function fila(d) {
    var li = document.createElement("li");
    li.className = "descarga " + d.estado;
    li.dataset.id = d.id;
    li.dataset.estado = d.estado;

    var nombre = document.createElement("b");
    nombre.textContent = d.nombre;
    var estado = document.createElement("small");
    estado.className = "descarga-estado";
    estado.textContent = (ESTADOS[d.estado] || d.estado) + (d.motivo ? " · " + d.motivo : "");
    if (d.motivo) li.dataset.motivo = d.motivo;

    var barra = document.createElement("progress");
    if (typeof d.total === "number" && d.total > 0) {
      barra.max = d.total;
      barra.value = Math.min(d.recibidos, d.total);
    } else if (d.estado === "completada") {
      barra.max = 1;
      barra.value = 1;
    } else if (d.estado !== "descargando") {
      barra.max = 1;
      barra.value = 0;
    } // descargando sin total: barra indeterminada

    var cifras = document.createElement("small");
    cifras.className = "descarga-cifras";
    cifras.textContent = tamano(d.recibidos) +
      (typeof d.total === "number" ? " de " + tamano(d.total) : "");

    var botones = document.createElement("span");
    botones.className = "descarga-botones";
    var id = d.id;
    if (d.estado === "en_cola" || d.estado === "descargando") {
      botones.appendChild(boton("Cancelar", "cancelar", function () {
        llamar("tinda_descarga_cancelar", { id: id });
      }));
    }
    if (d.estado === "fallida" || d.estado === "cancelada") {
      botones.appendChild(boton("Reintentar", "reintentar", function () {
        llamar("tinda_descarga_reintentar", { id: id, url: d.archivo });
      }));
    }
    if (d.estado === "completada") {
      botones.appendChild(boton("Abrir", "abrir", function () {
        llamar("tinda_descarga_abrir", { id: id });
      }));
      botones.appendChild(boton("Mostrar", "mostrar", function () {
        llamar("tinda_descarga_mostrar", { id: id });
      }));
    }
    if (d.estado !== "en_cola" && d.estado !== "descargando") {
      botones.appendChild(boton("Quitar", "quitar", function () {
        llamar("tinda_descarga_quitar", { id: id });
      }));
    }

    li.appendChild(nombre);
    li.appendChild(estado);
    li.appendChild(barra);
    li.appendChild(cifras);
    li.appendChild(botones);
    return li;
  }

  function pintar(registros) {
    ultima = Object.create(null);
    lista.textContent = "";
    registros.forEach(function (d) {
      ultima[d.id] = d;
      lista.appendChild(fila(d));
    });
  }

  function construir() {
    panel = document.getElementById("descargas");
    if (!panel) return false;
    lista = document.getElementById("descargas-lista");
    aviso = document.getElementById("descargas-aviso");
    var inicios = document.getElementById("descargas-inicios");
    ARCHIVOS.forEach(function (a) {
      var b = boton(a[1], "iniciar", function () {
        var args = { url: urlDe(a[0]), nombre: a[0], archivo: urlDe(a[0]) };
        if (a[2] !== null) args.total = a[2];
        aviso.textContent = "";
        llamar("tinda_descarga_iniciar", args);
      });
      b.id = "iniciar-" + a[0].replace(/\W/g, "-");
      inicios.appendChild(b);
    });
    document.getElementById("descargas-limpiar").addEventListener("click", function () {
      llamar("tinda_descargas_limpiar", {});
    });
    var alternar = document.getElementById("alternar-descargas");
    alternar.addEventListener("click", function () { abrir(panel.hidden); });

    if (api) {
      api.listen("tinda:descargas", function (carga) { pintar(carga.lista); });
      llamar("tinda_descargas_lista", {}).then(pintar, function () {});
    }
    return true;
  }

  // Un panel lateral a la vez: con los dos abiertos la conversación no cabe.
  function abrir(abierto) {
    var otro = document.getElementById("puente");
    if (abierto && otro) {
      otro.hidden = true;
      document.getElementById("alternar-puente").setAttribute("aria-expanded", "false");
    }
    panel.hidden = !abierto;
    document.getElementById("alternar-descargas").setAttribute("aria-expanded", String(abierto));
  }

  // --- Guiones de prueba: pulsan los botones del panel como lo haría el usuario ---

  function esperar(ms) {
    return new Promise(function (listo) { setTimeout(listo, ms); });
  }

  function hasta(condicion, plazo) {
    var fin = Date.now() + plazo;
    return (function mirar() {
      var r = condicion();
      if (r) return Promise.resolve(r);
      if (Date.now() > fin) return Promise.reject(new Error("plazo agotado"));
      return esperar(50).then(mirar);
    })();
  }

  // Pulsa un botón de inicio; resuelve con el id de la descarga que empezó.
  function pulsar(selector) {
    var b = panel.querySelector(selector);
    if (!b) throw new Error("sin botón " + selector);
    peticiones = [];
    b.click();
    return peticiones[0].then(function (r) { return r.id; });
  }

  function filaDe(id) {
    return lista.querySelector('li[data-id="' + id + '"]');
  }

  function final(id) {
    return hasta(function () {
      var li = filaDe(id);
      return li && /^(completada|fallida|cancelada)$/.test(li.dataset.estado) ? li : null;
    }, 60000);
  }

  function describir(li) {
    return { id: li.dataset.id, estado: li.dataset.estado, motivo: li.dataset.motivo || null,
             nombre: li.querySelector("b").textContent,
             botones: Array.prototype.map.call(li.querySelectorAll("button"),
                                                function (b) { return b.className; }) };
  }

  // Cada archivo de g.datos.archivos con su botón; espera a que su fila acabe.
  function guionPanel(g) {
    abrir(true);
    var filas = [];
    return (g.datos.archivos || []).reduce(function (antes, archivo) {
      return antes.then(function () {
        return pulsar("#iniciar-" + archivo.replace(/\W/g, "-"));
      }).then(final).then(function (li) { filas.push(describir(li)); });
    }, Promise.resolve()).then(function () {
      return informar({ evento: "descargas", filas: filas });
    });
  }

  // El lento: se cancela con su botón mientras corre.
  function guionCancelar() {
    abrir(true);
    return pulsar("#iniciar-lento-bin").then(function (id) {
      return hasta(function () {
        var li = filaDe(id);
        return li && li.dataset.estado === "descargando" && ultima[id].recibidos > 0 ? li : null;
      }, 30000).then(function (li) {
        li.querySelector("button.cancelar").click();
        return final(id);
      });
    }).then(function (li) {
      return informar({ evento: "descargas", filas: [describir(li)] });
    });
  }

  // Un enlace que la vista web baja por su cuenta; con datos.adjunto, un adjunto con ese nombre,
  // y con datos.veces, ese adjunto tantas veces seguidas, contestadas todas a la vez (o con
  // datos.redirige, tras una redirección).
  function guionNavegador(g) {
    abrir(true);
    var datos = (g && g.datos) || {};
    if (!datos.adjunto) {
      document.getElementById("descarga-navegador").click();
      return Promise.resolve();
    }
    var veces = datos.veces || 1;
    function pulsar(i) {
      var enlace = document.createElement("a");
      enlace.href = "/adjunto/" + encodeURIComponent(datos.adjunto) +
        (veces > 1 ? "?juntos=" + veces + "&n=" + i : datos.redirige ? "?redirige=1" : "");
      enlace.download = "";
      document.body.appendChild(enlace);
      enlace.click();
    }
    // Cada clic en su propia vuelta: en la misma, la navegación nueva deja sin efecto la
    // anterior antes de que sea descarga.
    var hecho = Promise.resolve();
    for (var i = 0; i < veces; i++) {
      hecho = hecho.then(pulsar.bind(null, i)).then(function () {
        return new Promise(function (listo) { setTimeout(listo, 200); });
      });
    }
    return hecho;
  }

  // Descargas pedidas con nombre propio (g.datos.descargas: [{url, nombre, archivo?}]), una
  // tras otra: cada una hasta su final o, con "recibidos", hasta que la fila muestre esos bytes
  // mientras descarga (y entonces se cancela). Informa de cada fila como se vio.
  function guionPedidas(g) {
    abrir(true);
    var filas = [];
    return (g.datos.descargas || []).reduce(function (antes, d) {
      return antes.then(function () {
        peticiones = [];
        llamar("tinda_descarga_iniciar", { url: location.origin + d.url, nombre: d.nombre,
                                           archivo: d.archivo === undefined ? d.url : d.archivo });
        return peticiones[0];
      }).then(function (r) {
        if (typeof d.recibidos !== "number") return final(r.id);
        return hasta(function () {
          var li = filaDe(r.id);
          return li && li.dataset.estado === "descargando" &&
            ultima[r.id].recibidos >= d.recibidos ? li : null;
        }, 30000).then(function (li) {
          var vista = describir(li);
          vista.recibidos = ultima[r.id].recibidos;
          vista.cifras = li.querySelector(".descarga-cifras").textContent;
          filas.push(vista);
          li.querySelector("button.cancelar").click();
          return final(r.id);
        });
      }).then(function (li) { filas.push(describir(li)); });
    }, Promise.resolve()).then(function () {
      return informar({ evento: "descargas", filas: filas });
    });
  }

  if (construir()) {
    window.guionesDemo = window.guionesDemo || {};
    window.guionesDemo.descargas_panel = guionPanel;
    window.guionesDemo.descargas_cancelar = guionCancelar;
    window.guionesDemo.descarga_navegador = guionNavegador;
    window.guionesDemo.descargas_pedidas = guionPedidas;
  }
})();
