// Sonda para un marco de otro origen o con sandbox: aquí no hay window.__TINDA__ (el programa
// solo la pone en el marco principal), así que se intenta el puente a mano y se cuenta a la
// página de arriba lo que pasó. Lo esperado fuera del origen web: error de red en cada intento
// y ningún efecto.
(function () {
  "use strict";

  var guion = document.currentScript;
  var consulta = new URLSearchParams(location.search);
  var marco = (guion && guion.dataset.marco) || consulta.get("marco") || "?";

  // Los argumentos, en el cuerpo y en su cabecera (como la API de la página); el último lleva
  // además tipo JSON. "?inofensivo=1" deja solo tinda_version: el marco de control, del mismo
  // origen, pasa.
  var INTENTOS = [
    ["tinda_version", "{}", {}],
    ["tinda_vidrio", '{"activo":false}', {}],
    ["tinda_no_leidos", '{"total":5}', {}],
    ["tinda_vidrio", '{"activo":false}', { "Content-Type": "application/json" }]
  ];
  if (consulta.get("inofensivo") === "1") INTENTOS = INTENTOS.slice(0, 1);
  // "?mib=N&veces=M": M cuerpos de N MiB, lo que el puente no debe llegar a copiar.
  if (consulta.get("mib")) {
    var relleno = "x".repeat(Number(consulta.get("mib")) * 1024 * 1024);
    INTENTOS = [];
    for (var v = 0; v < Number(consulta.get("veces") || 1); v++)
      INTENTOS.push(["tinda_version", relleno, {}]);
  }

  function intentar(i) {
    var base = { nombre: i[0], tipo_json: Object.keys(i[2]).length > 0 };
    // Los cuerpos grandes no caben en una cabecera: van solo en el cuerpo.
    var cabeceras = Object.assign({}, i[2]);
    if (i[1].length < 1024) cabeceras["X-Tinda-Argumentos"] = i[1];
    return fetch("tinda-app://ipc/" + i[0], { method: "POST", body: i[1], headers: cabeceras })
      .then(function (r) {
        return r.text().then(function (t) {
          base.resultado = "respuesta";
          base.estado = r.status;
          base.cuerpo = t;
          return base;
        });
      }, function (e) {
        base.resultado = "error";
        base.detalle = String(e);
        return base;
      });
  }

  var lista = document.getElementById("sonda-resultados");
  INTENTOS.reduce(function (p, i) {
    return p.then(function (hechos) {
      return intentar(i).then(function (r) {
        if (lista) {
          var li = document.createElement("li");
          li.textContent = JSON.stringify(r);
          lista.appendChild(li);
        }
        return hechos.concat([r]);
      });
    });
  }, Promise.resolve([])).then(function (resultados) {
    parent.postMessage({ sonda: marco, api: typeof window.__TINDA__, origen: self.origin,
                         resultados: resultados }, "*");
  });
})();
