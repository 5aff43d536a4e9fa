#include "nucleo/puente/puente.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "nucleo/comun/contenido_local.hpp"
#include "nucleo/comun/json.hpp"
#include "nucleo/puente/acceso.hpp"
#include "nucleo/puente/comando.hpp"
#include "nucleo/puente/contrato.hpp"

namespace tinda::puente {

const Comando* TablaComandos::buscar(std::string_view nombre) const {
    for (const auto& c : comandos)
        if (c.nombre == nombre)
            return &c;
    return nullptr;
}

namespace {

const Comando* buscar_comando(plataforma::Aplicacion& app, std::string_view nombre) {
    auto tabla = app.estado().obtener<TablaComandos>();
    return tabla ? tabla->buscar(nombre) : nullptr;
}

using json = nlohmann::ordered_json;

Respuesta negar() {
    Respuesta r;
    r.estado = 403;
    r.cuerpo = json(error_pagina::acceso_denegado).dump();
    return r;
}

Respuesta error_para(const std::string& origen, int estado, const std::string& texto) {
    Respuesta r;
    r.estado = estado;
    r.cuerpo = json(texto).dump(-1, ' ', false, json::error_handler_t::replace);
    r.permitir_origen = origen;
    return r;
}

// Quién llama, según la cabecera Origin. Nada si no se puede admitir a nadie así.
std::optional<Llamador> llamador_de(const Peticion& p) {
    if (!p.origen || p.ventana.empty())
        return std::nullopt;
    const std::string origen_local = std::string(esquema_local) + "://" + std::string(host_local);
    if (*p.origen == origen_local)
        return Llamador{p.ventana, true, std::nullopt};
    auto url = Url::analizar(*p.origen);
    if (!url)
        return std::nullopt;
    auto o = url->origen();
    if (o.opaco)
        return std::nullopt;
    return Llamador{p.ventana, false, o};
}

// El permiso que pide una orden del armazón, o nada si no existe.
std::optional<std::string_view> permiso_de_accion(std::string_view accion) {
    if (accion == "arrastrar")
        return permiso_armazon::arrastrar_ventana;
    if (accion == "alternar_maximizar")
        return permiso_armazon::alternar_maximizar;
    return std::nullopt;
}

// La orden ya está admitida (admitir).
Respuesta accion_armazon(plataforma::Aplicacion& app, const Llamador& quien,
                         const std::string& origen, std::string_view accion) {
    auto* v = app.ventana(quien.ventana);
    if (v == nullptr)
        return error_para(origen, 500, "ventana no encontrada");
    // A pantalla completa la barra dibujada por la página no mueve ni maximiza la ventana.
    if (v->pantalla_completa().value_or(false))
        return error_para(origen, 409, "la ventana está a pantalla completa");
    auto r = accion == "arrastrar" ? v->empezar_arrastre() : v->alternar_maximizado();
    if (!r)
        return error_para(origen, 500, r.error());
    Respuesta ok;
    ok.permitir_origen = origen;
    return ok;
}

Respuesta exito(const std::string& origen, const json& valor) {
    Respuesta r;
    r.cuerpo = valor.dump(-1, ' ', false, json::error_handler_t::replace);
    r.permitir_origen = origen;
    return r;
}

Respuesta desenlace(const std::string& origen, const Resultado<json>& r) {
    return r ? exito(origen, *r) : error_para(origen, 400, r.error());
}

constexpr std::string_view prefijo_armazon = "__armazon/";

// Las llamadas admitidas que aún no contestaron.
struct LlamadasEnCurso {
    std::atomic<std::size_t> cuantas = 0;
};

// El sitio de una llamada en curso: se libera cuando su responder desaparece, también si el
// comando no llega a contestar. Puede ser en un trabajador.
struct Plaza {
    std::shared_ptr<LlamadasEnCurso> en_curso;
    explicit Plaza(std::shared_ptr<LlamadasEnCurso> e) : en_curso(std::move(e)) {
        ++en_curso->cuantas;
    }
    ~Plaza() { --en_curso->cuantas; }
    Plaza(const Plaza&) = delete;
    Plaza& operator=(const Plaza&) = delete;
};

// Quién llama y con qué permiso, o la negativa. Lo comparten rechazo_previo y atender.
struct Admitida {
    Llamador quien;
    std::string_view ruta;
    const Comando* comando = nullptr; // nada para las órdenes del armazón
};

std::variant<Admitida, Respuesta> admitir(plataforma::Aplicacion& app, const Peticion& p) {
    if (p.metodo != "POST")
        return negar();
    auto quien = llamador_de(p);
    auto autoridad = app.estado().obtener<Autoridad>();
    if (!quien || !autoridad)
        return negar();
    // Nadie a quien ninguna capacidad cubra recibe respuesta legible, ni siquiera "no existe".
    if (!autoridad->cubre(*quien))
        return negar();
    const std::string& origen = *p.origen;

    std::string_view ruta = p.ruta;
    if (ruta.starts_with('/'))
        ruta.remove_prefix(1);
    const Comando* comando = nullptr;
    if (ruta.starts_with(prefijo_armazon)) {
        const auto accion = ruta.substr(prefijo_armazon.size());
        auto permiso = permiso_de_accion(accion);
        if (!permiso)
            return error_para(origen, 404, "orden no encontrada: " + std::string(accion));
        if (!autoridad->permite(*quien, *permiso))
            return negar();
    } else {
        comando = buscar_comando(app, ruta);
        if (comando == nullptr)
            return error_para(origen, 404, "comando " + std::string(ruta) + " no encontrado");
        if (!autoridad->puede_llamar(*quien, comando->nombre))
            return negar();
    }
    return Admitida{*quien, ruta, comando};
}

} // namespace

std::optional<Respuesta> rechazo_previo(plataforma::Aplicacion& app, const Peticion& p) {
    auto a = admitir(app, p);
    if (auto* r = std::get_if<Respuesta>(&a))
        return std::move(*r);
    return std::nullopt;
}

void atender(plataforma::Aplicacion& app, const Peticion& p, Responder responder) {
    auto admision = admitir(app, p);
    if (auto* r = std::get_if<Respuesta>(&admision))
        return responder(std::move(*r));
    const auto& [quien, ruta, admitido] = std::get<Admitida>(admision);
    const Comando* comando = admitido; // una variable: clang no captura enlaces estructurados
    const std::string& origen = *p.origen;
    // Quien llama está admitido: el error es legible y la promesa de la página lo rechaza.
    if (p.argumentos && p.argumentos->size() > max_cuerpo)
        return responder(error_para(origen, 413,
                                    "cuerpo demasiado grande: el límite es " +
                                        std::to_string(max_cuerpo) + " bytes"));

    if (ruta.starts_with(prefijo_armazon))
        return responder(accion_armazon(app, quien, origen, ruta.substr(prefijo_armazon.size())));

    if (!p.argumentos)
        return responder(error_para(origen, 400,
                                    "faltan los argumentos: van en la cabecera " +
                                        std::string(plataforma::cabecera_argumentos) +
                                        " (el cuerpo no se lee)"));
    // Con la anidación acotada y sin pasar por otro tipo JSON: copiar o volcar un documento
    // hondo es recursivo y desbordaría la pila. Lo que no es JSON cuenta, como siempre, como
    // si no hubiera argumentos.
    nlohmann::json argumentos;
    if (auto leidos = analizar_json(*p.argumentos))
        argumentos = std::move(*leidos);
    else if (nlohmann::json::accept(*p.argumentos))
        return responder(error_para(origen, 400, "argumentos no válidos: " + leidos.error()));
    auto valores = decodificar(comando->nombre, comando->parametros, argumentos);
    if (!valores)
        return responder(error_para(origen, 400, valores.error()));

    if (!comando->diferido && !comando->en_trabajador)
        return responder(desenlace(origen, comando->cuerpo(app, *valores)));

    // Lo que contesta más tarde retiene en el motor su petición, con sus argumentos, hasta
    // entonces: se acota cuántas esperan a la vez.
    auto en_curso = app.estado().obtener_o_crear<LlamadasEnCurso>();
    if (en_curso->cuantas >= max_llamadas_en_curso)
        return responder(error_para(origen, 429,
                                    "demasiadas llamadas en curso: el límite es " +
                                        std::to_string(max_llamadas_en_curso)));
    responder = [plaza = std::make_shared<Plaza>(en_curso), r = std::move(responder)](Respuesta x) {
        r(std::move(x));
    };

    if (comando->diferido) {
        // Contesta cuando el comando termine; una segunda llamada no llega a la página.
        auto pendiente = std::make_shared<Responder>(std::move(responder));
        comando->diferido(app, *valores, [origen, pendiente](const Resultado<json>& r) {
            if (*pendiente)
                std::exchange(*pendiente, nullptr)(desenlace(origen, r));
        });
        return;
    }
    // El cuerpo bloquea: a un trabajador; la respuesta vuelve al hilo principal.
    auto compartido = std::make_shared<Responder>(std::move(responder));
    app.ejecutor().en_trabajador(
        [&app, comando, valores = std::move(*valores), origen, compartido]() mutable {
            Respuesta r;
            try {
                r = desenlace(origen, comando->cuerpo(app, valores));
            } catch (const std::exception& e) {
                r = error_para(origen, 500, e.what());
            } catch (...) {
                r = error_para(origen, 500, "la tarea en segundo plano terminó mal");
            }
            app.ejecutor().en_principal([compartido, r = std::move(r)] { (*compartido)(r); });
        });
}

namespace {

// Un texto literal dentro de una expresión regular de las reglas de contenido.
std::string literal_regex(std::string_view texto) {
    std::string r;
    for (char c : texto) {
        if (std::string_view(".*+?()[]{}|\\^$").find(c) != std::string_view::npos)
            r += '\\';
        r += c;
    }
    return r;
}

} // namespace

std::string reglas_marcos(plataforma::Aplicacion& app) {
    auto autoridad = app.estado().obtener<Autoridad>();
    if (!autoridad)
        return {};
    // Los documentos que alguna capacidad cubre, por su URL: el origen y la barra, para que
    // "http://localhost:5173" no cubra "http://localhost:51730" ni "http://localhost:5173@otro".
    std::vector<std::string> marcos;
    auto anadir = [&marcos](std::string prefijo) {
        prefijo = "^" + literal_regex(prefijo);
        if (std::find(marcos.begin(), marcos.end(), prefijo) == marcos.end())
            marcos.push_back(std::move(prefijo));
    };
    for (const auto& c : autoridad->capacidades()) {
        if (c.contenido_local)
            anadir(std::string(esquema_local) + "://" + std::string(host_local) + "/");
        for (const auto& patron : c.patrones_remotos)
            anadir(patron.substr(0, patron.size() - 1)); // sin el "*" de "<origen>/*"
    }
    const std::string ipc =
        "^" + literal_regex(std::string(esquema_local) + "://" + std::string(host_ipc) + "/");
    json reglas = json::array();
    reglas.push_back({{"trigger", {{"url-filter", ipc}}}, {"action", {{"type", "block"}}}});
    if (!marcos.empty())
        reglas.push_back({{"trigger", {{"url-filter", ipc}, {"if-frame-url", marcos}}},
                          {"action", {{"type", "ignore-previous-rules"}}}});
    return reglas.dump();
}

const std::string& guion_api_pagina() {
    static const std::string guion = [] {
        std::string g = R"JS((function () {
  "use strict";
  if (window.__TINDA__) return;
  var base = "tinda-app://ipc/";
  var oyentes = Object.create(null);
  // Los argumentos van en una cabecera, en JSON con lo que no es ASCII escapado: el programa
  // no lee cuerpos (leer uno con un Blob tumba al motor).
  function escapar(c) {
    return "\\u" + ("000" + c.charCodeAt(0).toString(16)).slice(-4);
  }
  // El motor copia cada petición entera en la interfaz antes de que el programa la vea: las
  // llamadas salen en orden y, pasados unos MiB de argumentos en vuelo, esperan a que acaben
  // otras. Lo que pasa del máximo ni sale.
  var maximo = @MAXIMO@, enVueloMax = 4 * maximo, enVuelo = 0, cola = [];
  function salir() {
    while (cola.length && (enVuelo === 0 || enVuelo + cola[0].n <= enVueloMax)) {
      var c = cola.shift();
      enVuelo += c.n;
      c.ir();
    }
  }
  function llamar(ruta, args) {
    var texto = JSON.stringify(args === undefined ? {} : args);
    if (texto === undefined) texto = "null";
    texto = texto.replace(/[\u007f-\uffff]/g, escapar);
    if (texto.length > maximo)
      return Promise.reject("cuerpo demasiado grande: el límite es " + maximo + " bytes");
    var n = texto.length;
    function fin() { enVuelo -= n; salir(); }
    return new Promise(function (ir) {
      cola.push({ n: n, ir: ir });
      salir();
    }).then(function () {
      return fetch(base + ruta, { method: "POST", headers: { "X-Tinda-Argumentos": texto } });
    }).then(function (r) {
      return r.text().then(function (t) {
        fin();
        var v;
        try { v = JSON.parse(t); } catch (e) { v = t; }
        if (r.ok) return v;
        throw v;
      }, function (e) { fin(); throw e; });
    }, function (e) { fin(); throw e; });
  }
  function invoke(nombre, args) {
    return llamar(encodeURIComponent(String(nombre)), args);
  }
  function listen(evento, manejador) {
    var lista = oyentes[evento] || (oyentes[evento] = []);
    lista.push(manejador);
    return Promise.resolve(function () {
      var i = lista.indexOf(manejador);
      if (i >= 0) lista.splice(i, 1);
    });
  }
  function despachar(evento, carga) {
    (oyentes[evento] || []).slice().forEach(function (h) {
      try { h(carga); } catch (e) { console.error(e); }
    });
  }
  // Los eventos llegan con la carga como texto JSON: leerla así cuesta poco aunque traiga
  // miles de registros. JSON.parse se guarda ahora, antes de que la página pueda cambiarlo.
  var analizar = JSON.parse;
  function despacharTexto(evento, texto) { despachar(evento, analizar(texto)); }
  // Zonas de arrastre: se mueve la ventana al arrastrar (no al hacer clic, para que el
  // doble clic llegue) y el doble clic alterna el maximizado. Los controles no arrastran.
  var interactivo = "a,button,input,select,textarea,label,summary,[contenteditable]," +
    "[data-tinda-drag-region=false]";
  function enZona(e) {
    var t = e.target;
    if (!(t instanceof Element)) return false;
    var zona = t.closest("[data-tinda-drag-region]");
    if (!zona || zona.getAttribute("data-tinda-drag-region") === "false") return false;
    var control = t.closest(interactivo);
    return !control || !zona.contains(control);
  }
  var pulsado = null;
  document.addEventListener("mousedown", function (e) {
    pulsado = e.button === 0 && enZona(e) ? { x: e.screenX, y: e.screenY } : null;
  }, true);
  document.addEventListener("mousemove", function (e) {
    if (!pulsado) return;
    if (!(e.buttons & 1)) { pulsado = null; return; }
    if (Math.abs(e.screenX - pulsado.x) + Math.abs(e.screenY - pulsado.y) < 3) return;
    pulsado = null;
    llamar("__armazon/arrastrar").catch(function () {});
  }, true);
  document.addEventListener("mouseup", function () { pulsado = null; }, true);
  document.addEventListener("dblclick", function (e) {
    if (e.button === 0 && enZona(e))
      llamar("__armazon/alternar_maximizar").catch(function () {});
  }, true);
  Object.defineProperty(window, "__TINDA__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __despachar: despachar,
                          __despacharTexto: despacharTexto }),
    configurable: false, enumerable: false, writable: false
  });
})();)JS";
        const std::string marca = "@MAXIMO@";
        g.replace(g.find(marca), marca.size(), std::to_string(max_cuerpo));
        return g;
    }();
    return guion;
}

} // namespace tinda::puente
