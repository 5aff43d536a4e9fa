// Protocolo de informe de la demo: cada página avisa al servidor de lo que ve, para que
// las pruebas de extremo a extremo puedan comprobarlo sin leer la pantalla.
(function () {
  "use strict";

  var GLOBALES = {
    origen: "__TINDA_ORIGEN_WEB__",
    marca: "__TINDA_MARCA__",
    ruta: "__TINDA_RUTA_INICIAL__",
    barra: "__TINDA_BARRA_INTEGRADA__"
  };

  var EVENTOS = [
    "tinda:vidrio",
    "tinda:navegar",
    "tinda:enfoque",
    "tinda:transparencia",
    "tinda:menu",
    "tinda:descargas"
  ];

  // Elementos cuyas posiciones necesitan las pruebas para hacer clic con xdotool.
  var IDS = [
    "barra-titulo",
    "enlace-mismo-origen",
    "enlace-otro-origen",
    "enlace-correo",
    "abrir-ventana-1",
    "abrir-ventana-2",
    "globales",
    "eventos",
    "volver",
    "numero"
  ];

  function enviar(cuerpo) {
    var nada = function () {};
    try {
      // keepalive: el informe debe llegar aunque la página se vaya justo después.
      return fetch("/__informe", {
        method: "POST",
        keepalive: true,
        headers: { "Content-Type": "application/json" },
        body: cuerpo
      }).then(nada, nada);
    } catch (e) {
      return Promise.resolve();
    }
  }

  // De uno en uno: el servidor atiende en paralelo y, sin cola, el orden de las líneas
  // del informe no sería el de los sucesos.
  var cola = [];
  var enviando = false;

  function siguiente() {
    if (enviando || cola.length === 0) return;
    enviando = true;
    var item = cola.shift();
    enviar(item.cuerpo).then(function () {
      enviando = false;
      item.listo();
      siguiente();
    });
  }

  function informar(obj) {
    return new Promise(function (listo) {
      cola.push({ cuerpo: JSON.stringify(obj), listo: listo });
      siguiente();
    });
  }

  // Al irse la página ya no hay tiempo para turnos: lo pendiente sale de golpe.
  window.addEventListener("pagehide", function () {
    while (cola.length) {
      var item = cola.shift();
      enviar(item.cuerpo);
      item.listo();
    }
  });

  function globales() {
    var g = {};
    var definidos = [];
    Object.keys(GLOBALES).forEach(function (clave) {
      var nombre = GLOBALES[clave];
      var valor = window[nombre];
      if (valor !== undefined) definidos.push(nombre);
      g[clave] = valor === undefined ? null : valor;
    });
    g.definidos = definidos;
    return g;
  }

  function rects() {
    var r = {};
    IDS.forEach(function (id) {
      var el = document.getElementById(id);
      if (!el) return;
      var b = el.getBoundingClientRect();
      r[id] = { x: b.x, y: b.y, ancho: b.width, alto: b.height };
    });
    return r;
  }

  // La lista de la barra lateral y, si está, la del panel del puente.
  function anotar(nombre, carga) {
    var texto = JSON.stringify(carga);
    ["eventos", "eventos-puente"].forEach(function (id) {
      var lista = document.getElementById(id);
      if (!lista) return;
      var li = document.createElement("li");
      li.textContent = nombre + " " + (texto === undefined ? "undefined" : texto);
      lista.appendChild(li);
      while (lista.children.length > 50) lista.removeChild(lista.firstElementChild);
      lista.scrollTop = lista.scrollHeight;
    });
  }

  function escuchar() {
    var api = window.__TINDA__;
    if (!api || typeof api.listen !== "function") return Promise.resolve();
    return Promise.all(EVENTOS.map(function (nombre) {
      try {
        return Promise.resolve(api.listen(nombre, function (carga) {
          anotar(nombre, carga);
          informar({
            evento: "tinda",
            nombre: nombre,
            carga: carga === undefined ? null : carga,
            pagina: location.href
          });
        })).catch(function (e) {
          console.warn("[demo] no se pudo escuchar", nombre, e);
        });
      } catch (e) {
        console.warn("[demo] no se pudo escuchar", nombre, e);
        return null;
      }
    }));
  }

  var escuchando = escuchar();
  var cargada = new Promise(function (listo) {
    if (document.readyState === "complete") listo();
    else window.addEventListener("load", function () { listo(); });
  });

  // El informe de carga sale cuando ya se escuchan los eventos: así una prueba que
  // espera a "carga" puede provocar eventos sin perder ninguno.
  var cargaInformada = Promise.all([escuchando, cargada]).then(function () {
    return informar({
      evento: "carga",
      pagina: location.href,
      titulo: document.title,
      globales: globales(),
      api: typeof window.__TINDA__,
      rects: rects(),
      dpr: window.devicePixelRatio,
      foco: document.hasFocus()
    });
  });

  // Los cambios de foco y de tamaño, para que una prueba mande el teclado o el ratón cuando
  // la página ya los recibe donde toca (no al cabo de un rato).
  function informarFoco() {
    var activo = document.activeElement;
    informar({
      evento: "foco",
      foco: document.hasFocus(),
      activo: (activo && activo.id) || null,
      pagina: location.href
    });
  }
  window.addEventListener("focus", informarFoco);
  window.addEventListener("blur", informarFoco);
  window.addEventListener("resize", function () {
    informar({ evento: "tamano", ancho: window.innerWidth, alto: window.innerHeight,
               pagina: location.href });
  });

  window.informar = informar;
  // Resuelta cuando el informe de carga salió: lo que se informe después va detrás.
  window.informeCarga = cargaInformada;
  window.demoGlobales = globales;
})();
