(function () {
  "use strict";

  var GLOBALES = [
    ["global-origen", "__TINDA_ORIGEN_WEB__"],
    ["global-marca", "__TINDA_MARCA__"],
    ["global-ruta", "__TINDA_RUTA_INICIAL__"],
    ["global-barra", "__TINDA_BARRA_INTEGRADA__"]
  ];

  GLOBALES.forEach(function (par) {
    var el = document.getElementById(par[0]);
    if (!el) return;
    var texto = JSON.stringify(window[par[1]]);
    el.textContent = texto === undefined ? "undefined" : texto;
  });

  [1, 2].forEach(function (n) {
    var boton = document.getElementById("abrir-ventana-" + n);
    if (boton) {
      boton.addEventListener("click", function () {
        window.open("/emergente.html?n=" + n);
      });
    }
  });

  var marca = window.__TINDA_MARCA__;
  var nombre = document.getElementById("nombre-app");
  if (nombre && typeof marca === "string" && marca) nombre.textContent = marca;

  // Sin la API del programa (un navegador normal) el registro lo dice, para no
  // confundir "no hay eventos" con "nadie escucha".
  var lista = document.getElementById("eventos");
  if (lista && !window.__TINDA__) lista.setAttribute("data-vacio", "sin window.__TINDA__");
})();
