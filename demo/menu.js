// Lo que llega del menú de la aplicación ("tinda:menu"): la web real decide qué hace cada
// acción; la demo solo la enseña un momento abajo a la derecha, para verlo a mano.
(function () {
  "use strict";

  var api = window.__TINDA__;
  if (!api || typeof api.listen !== "function") return;

  var aviso = null;
  var temporizador = null;

  function mostrar(accion) {
    if (!aviso) {
      aviso = document.createElement("div");
      aviso.id = "aviso-menu";
      aviso.setAttribute("role", "status");
      aviso.style.cssText =
        "position:fixed;right:16px;bottom:16px;z-index:1000;padding:8px 14px;" +
        "border-radius:8px;background:rgba(30,30,40,0.88);color:#fff;" +
        "font:13px/1.4 system-ui,sans-serif;box-shadow:0 4px 16px rgba(0,0,0,0.25);" +
        "pointer-events:none;transition:opacity 200ms ease-out";
      document.body.appendChild(aviso);
    }
    aviso.textContent = "Menú: " + accion;
    aviso.style.opacity = "1";
    clearTimeout(temporizador);
    temporizador = setTimeout(function () {
      aviso.style.opacity = "0";
    }, 2500);
  }

  Promise.resolve(api.listen("tinda:menu", function (carga) {
    var accion = carga && typeof carga.accion === "string" ? carga.accion : JSON.stringify(carga);
    mostrar(accion);
  })).catch(function (e) {
    console.warn("[demo] no se pudo escuchar tinda:menu", e);
  });
})();
