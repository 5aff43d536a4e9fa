/*
 * Delivers dropped or pasted files to the page by URL. A text list becomes local paths, the paths
 * become open descriptors, and conceder stores these under a random ficha tied to one window and
 * one origin. A script run in the page raises the drag or paste events and, on drop or paste,
 * fetches each file; tomar answers such a request and gives each descriptor out once. Time comes
 * in as ahora, and conceder and tomar both purge expired grants before anything else.
 */
#include "nucleo/plataforma/entregas.hpp"

#include <charconv>
#include <random>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "nucleo/comun/contenido_local.hpp"

namespace tinda::plataforma {

namespace fs = std::filesystem;

namespace {

std::optional<Origen> origen_de(std::string_view texto) {
    auto url = Url::analizar(texto);
    if (!url)
        return std::nullopt;
    auto o = url->origen();
    // An opaque origin counts as none, so callers treat it like text that does not parse.
    if (o.opaco)
        return std::nullopt;
    return o;
}

int valor_hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Nada si queda un NUL: una ruta así no es la que se ve.
std::optional<std::string> sin_por_ciento(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Single pass: %41 gives 4*16+1 = 65, 'A', while %2541 gives the text %41, which is not
        // decoded again. A % without two hex digits after it stays as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int a = valor_hex(s[i + 1]), b = valor_hex(s[i + 2]);
            if (a >= 0 && b >= 0) {
                r += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        r += s[i];
    }
    if (r.find('\0') != std::string::npos)
        return std::nullopt;
    return r;
}

// Las líneas de la lista, sin el CR de final de línea ni espacios a los lados.
std::vector<std::string_view> lineas(std::string_view lista) {
    // The views point into lista, so the caller's text must outlive them.
    std::vector<std::string_view> r;
    while (!lista.empty()) {
        const auto fin = lista.find('\n');
        auto linea = lista.substr(0, fin);
        lista = fin == std::string_view::npos ? std::string_view() : lista.substr(fin + 1);
        while (!linea.empty() && (linea.back() == '\r' || linea.back() == ' '))
            linea.remove_suffix(1);
        while (!linea.empty() && linea.front() == ' ')
            linea.remove_prefix(1);
        if (!linea.empty() && linea.front() != '#')
            r.push_back(linea);
    }
    // La lista de archivos copiados de GNOME empieza por la operación.
    if (!r.empty() && (r.front() == "copy" || r.front() == "cut"))
        r.erase(r.begin());
    return r;
}

std::optional<fs::path> ruta_local(std::string_view linea) {
    auto url = Url::analizar(linea);
    // A query rules the line out: a ? that belongs to a file name has to arrive as %3F.
    if (!url || url->esquema() != "file" || url->consulta() || url->ruta_opaca())
        return std::nullopt;
    const auto host = url->hostname();
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    auto ruta = sin_por_ciento(url->pathname());
    if (!ruta || ruta->empty() || ruta->front() != '/')
        return std::nullopt;
    return fs::path(*ruta);
}

std::string ficha_nueva() {
    // 128 bits del generador del sistema (getrandom en glibc).
    std::random_device azar;
    static constexpr char hex[] = "0123456789abcdef";
    std::string r;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v = azar();
        for (int j = 0; j < 8; ++j) {
            // Lowest four bits first: 0x1234ABCD comes out as dcba4321. Four values of eight
            // digits make 32 characters with no slash, so tomar can cut the ficha at the next
            // slash.
            r += hex[v & 0xF];
            v >>= 4;
        }
    }
    return r;
}

} // namespace

std::optional<std::string> origen_que_recibe(const std::string& documento, const Url& origen_web) {
    auto doc = origen_de(documento);
    const auto web = origen_web.origen();
    // Compared as origins, so the path of the document does not matter; a document that does not
    // parse, or an opaque origin on either side, gets nothing.
    if (!doc || web.opaco || !doc->mismo_que(web))
        return std::nullopt;
    return web.serializar();
}

std::vector<fs::path> rutas_de_lista(std::string_view lista) {
    std::vector<fs::path> r;
    for (auto linea : lineas(lista)) {
        // The cap counts accepted paths, not lines, so links mixed into the list use up none of
        // it.
        if (r.size() >= max_archivos_entrega)
            break;
        if (auto ruta = ruta_local(linea))
            r.push_back(std::move(*ruta));
    }
    return r;
}

bool lista_solo_de_enlaces(std::string_view lista) {
    // One local path is enough for false. A list that is empty or holds just # lines gives true.
    for (auto linea : lineas(lista))
        if (ruta_local(linea))
            return false;
    return true;
}

std::vector<ArchivoEntregado>
abrir_entregados(const std::vector<fs::path>& rutas,
                 std::vector<std::pair<fs::path, std::string>>& saltados) {
    std::vector<ArchivoEntregado> r;
    for (const auto& ruta : rutas) {
        // A file that cannot be opened goes to saltados with its error and does not stop the rest,
        // so positions in the result need not match those in rutas.
        auto d = abrir_para_leer(ruta, max_tamano_archivo, EnlaceFinal::Rechazar);
        if (!d) {
            saltados.emplace_back(ruta, d.error());
            continue;
        }
        struct stat st {};
        ArchivoEntregado a;
        a.nombre = ruta.filename().string();
        // Asked of the open descriptor and not of the path, so the size belongs to the file that
        // was opened even if the path now leads elsewhere. If fstat fails, tamano keeps its
        // default.
        if (::fstat(d->fd(), &st) == 0)
            a.tamano = static_cast<std::uint64_t>(st.st_size);
        a.descriptor = std::move(*d);
        r.push_back(std::move(a));
    }
    return r;
}

std::string Entregas::conceder(const std::string& ventana, const std::string& origen,
                               std::vector<ArchivoEntregado> archivos, Reloj::Instante ahora) {
    purgar(ahora);
    // Room is made before inserting, so the new grant is never the one evicted. At the limit the
    // grant with the earliest creada goes, with the files it still holds.
    while (entregas_.size() >= max_entregas_vivas) {
        auto vieja = entregas_.begin();
        for (auto it = entregas_.begin(); it != entregas_.end(); ++it)
            if (it->second.creada < vieja->second.creada)
                vieja = it;
        entregas_.erase(vieja);
    }
    Entrega e{ventana, origen, ahora, {}};
    // The position here is the index in the URL. Each slot is an optional, so taking one file does
    // not shift the others.
    for (auto& a : archivos)
        e.archivos.emplace_back(std::move(a));
    auto ficha = ficha_nueva();
    entregas_[ficha] = std::move(e);
    return ficha;
}

Servido Entregas::tomar(const PeticionEntrega& p, Reloj::Instante ahora) {
    purgar(ahora);
    Servido s;
    // Decided before the ficha is looked up, so this 403 is the same whether or not the grant
    // exists. The later returns that leave estado alone answer with the default of Servido.
    if (p.metodo != "GET" || !p.origen || p.ventana.empty()) {
        s.estado = 403;
        return s;
    }
    // "/<ficha>/<indice>"
    std::string_view ruta = p.ruta;
    if (ruta.empty() || ruta.front() != '/')
        return s;
    ruta.remove_prefix(1);
    const auto barra = ruta.find('/');
    if (barra == std::string_view::npos)
        return s;
    const std::string ficha(ruta.substr(0, barra));
    const auto numero = ruta.substr(barra + 1);
    std::size_t indice = 0;
    const auto [fin, error] = std::from_chars(numero.data(), numero.data() + numero.size(), indice);
    // The number must fill the rest of the path: "2" passes, while "", "-1" and "2/x" do not. For
    // "/ab12/2" the ficha is ab12 and the index 2.
    if (error != std::errc() || fin != numero.data() + numero.size())
        return s;
    auto it = entregas_.find(ficha);
    if (it == entregas_.end())
        return s;
    auto& e = it->second;
    const auto quien = origen_de(*p.origen);
    const auto dueno = origen_de(e.origen);
    // A refusal leaves the grant untouched, so the window it was made for can still take its
    // files.
    if (!quien || !dueno || !quien->mismo_que(*dueno) || p.ventana != e.ventana) {
        s.estado = 403;
        return s;
    }
    if (indice >= e.archivos.size() || !e.archivos[indice])
        return s;
    s.estado = 200;
    s.archivo = std::move(e.archivos[indice]);
    // Moving out of an optional leaves it engaged. Without the reset, a second request would be
    // served a moved-from file and the grant would never count as used up.
    e.archivos[indice].reset();
    s.permitir_origen = *p.origen;
    bool quedan = false;
    for (const auto& a : e.archivos)
        quedan = quedan || a.has_value();
    // This ends the life of e, which refers into the map; s already owns all it returns.
    if (!quedan)
        entregas_.erase(it);
    return s;
}

void Entregas::purgar(Reloj::Instante ahora) {
    for (auto it = entregas_.begin(); it != entregas_.end();) {
        // An age equal to vida_entrega is already expired. erase gives the next iterator because
        // the erased one is no longer valid.
        if (ahora - it->second.creada >= vida_entrega)
            it = entregas_.erase(it);
        else
            ++it;
    }
}

std::string url_entregado(const std::string& ficha, std::size_t indice) {
    // Has to match what tomar splits: ficha ab12 and index 2 end in /ab12/2.
    return std::string(esquema_local) + "://" + std::string(host_entregas) + "/" + ficha + "/" +
           std::to_string(indice);
}

std::string datos_entrega(FaseArrastre fase, double x, double y,
                          const std::vector<DescripcionArchivo>& archivos) {
    nlohmann::ordered_json d;
    switch (fase) {
    case FaseArrastre::Mover:
        d["fase"] = "mover";
        break;
    case FaseArrastre::Salir:
        d["fase"] = "salir";
        break;
    case FaseArrastre::Soltar:
        d["fase"] = "soltar";
        break;
    case FaseArrastre::Pegar:
        d["fase"] = "pegar";
        break;
    }
    d["x"] = x;
    d["y"] = y;
    // Created as an array so that no files gives [] and not null; the script calls d.archivos.map.
    auto lista = nlohmann::ordered_json::array();
    for (const auto& a : archivos)
        lista.push_back(
            {{"url", a.url}, {"nombre", a.nombre}, {"tipo", a.tipo}, {"tamano", a.tamano}});
    d["archivos"] = std::move(lista);
    // En ASCII y sin errores por bytes que no son UTF-8: lo de fuera no se vuelve código.
    return d.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string guion_entrega(std::string_view datos_json) {
    // State kept on window links the separate runs: "mover" stores the element under the pointer
    // and whether the page cancelled dragover, and "soltar" raises drop only if it did. That state
    // is cleared before the asynchronous read, so a new drag starts fresh. Files are fetched in
    // parallel but keep their order; one that fails is logged and left out. Where the event
    // constructor does not keep the given DataTransfer, the property is defined by hand.
    static const std::string cuerpo = R"JS((function (d) {
  "use strict";
  const w = window;
  if (!w.__tindaEntregas) {
    Object.defineProperty(w, "__tindaEntregas", {value: {sobre: null, aceptado: false}});
  }
  const est = w.__tindaEntregas;
  const conArchivos = function (archivos) {
    const dt = new DataTransfer();
    for (const f of archivos) dt.items.add(f);
    return dt;
  };
  // Mientras se arrastra la página sabe que son archivos, pero aún no los lee.
  const anunciando = function () {
    const dt = new DataTransfer();
    Object.defineProperty(dt, "types", {value: Object.freeze(["Files"])});
    try { dt.dropEffect = "copy"; } catch (_) {}
    return dt;
  };
  const lanzar = function (destino, tipo, dt, relacionado) {
    const init = {bubbles: true, cancelable: tipo !== "dragleave", composed: true,
      clientX: d.x, clientY: d.y, relatedTarget: relacionado || null, dataTransfer: dt};
    let ev;
    try { ev = new DragEvent(tipo, init); } catch (_) { ev = new MouseEvent(tipo, init); }
    if (ev.dataTransfer !== dt) Object.defineProperty(ev, "dataTransfer", {value: dt});
    destino.dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  const bajo = function () {
    return document.elementFromPoint(d.x, d.y) || document.body || document.documentElement;
  };
  const leer = function () {
    return Promise.all(d.archivos.map(function (a) {
      return fetch(a.url, {cache: "no-store", credentials: "omit"}).then(function (r) {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.arrayBuffer();
      }).then(function (b) {
        return new File([b], a.nombre, {type: a.tipo});
      }).catch(function (e) {
        console.warn("archivo no entregado: " + a.nombre + ": " + e);
        return null;
      });
    })).then(function (l) { return l.filter(function (f) { return f !== null; }); });
  };
  if (d.fase === "mover") {
    const el = bajo();
    if (el !== est.sobre) {
      const antes = est.sobre;
      lanzar(el, "dragenter", anunciando(), antes);
      if (antes && antes.isConnected) lanzar(antes, "dragleave", anunciando(), el);
      est.sobre = el;
    }
    est.aceptado = lanzar(el, "dragover", anunciando(), null);
  } else if (d.fase === "salir") {
    if (est.sobre && est.sobre.isConnected) lanzar(est.sobre, "dragleave", anunciando(), null);
    est.sobre = null;
    est.aceptado = false;
  } else if (d.fase === "soltar") {
    const el = est.sobre && est.sobre.isConnected ? est.sobre : bajo();
    const aceptado = est.aceptado;
    est.sobre = null;
    est.aceptado = false;
    // Como en un navegador: sin dragover cancelado no hay drop (ni navegación).
    if (!aceptado) {
      lanzar(el, "dragleave", anunciando(), null);
      return;
    }
    leer().then(function (archivos) { lanzar(el, "drop", conArchivos(archivos), null); });
  } else if (d.fase === "pegar") {
    leer().then(function (archivos) {
      const dt = conArchivos(archivos);
      const el = document.activeElement || document.body || document.documentElement;
      let ev;
      try {
        ev = new ClipboardEvent("paste", {bubbles: true, cancelable: true, composed: true,
          clipboardData: dt});
      } catch (_) { ev = new Event("paste", {bubbles: true, cancelable: true, composed: true}); }
      if (ev.clipboardData !== dt) Object.defineProperty(ev, "clipboardData", {value: dt});
      el.dispatchEvent(ev);
    });
  }
}))JS";
    std::string g = cuerpo;
    // The body is a function expression in parentheses, so this calls it at once with the data as
    // its argument. datos_json becomes source text here and must be complete JSON, as
    // datos_entrega writes it.
    g += "(";
    g += datos_json;
    g += ");";
    return g;
}

} // namespace tinda::plataforma
