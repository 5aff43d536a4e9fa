// Analizador básico de URL: la máquina de estados del estándar, un estado o grupo de estados
// por función sobre el estado del análisis (posición, buffer, marcas, la URL y la base).

#include "nucleo/comun/url.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "nucleo/comun/texto.hpp"
#include "nucleo/comun/url_interno.hpp"

namespace tinda {

using namespace url_interno;

namespace {

bool iguales_sin_caja(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (minuscula(a[i]) != minuscula(b[i])) {
            return false;
        }
    }
    return true;
}

// Both "C:" and "C|" count; cerrar_segmento later rewrites the bar as a colon, which is why stored
// paths are checked with the stricter form below.
bool es_letra_unidad(std::string_view s) {
    return s.size() == 2 && es_alfa(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool es_letra_unidad_normalizada(std::string_view s) {
    return s.size() == 2 && es_alfa(s[0]) && s[1] == ':';
}

// The drive letter must be the whole text or be followed by a delimiter: "C|/x" qualifies, "C:x"
// does not.
bool empieza_con_letra_unidad(std::string_view s) {
    return s.size() >= 2 && es_letra_unidad(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool es_punto(std::string_view s) {
    return s == "." || iguales_sin_caja(s, "%2e");
}

bool es_doble_punto(std::string_view s) {
    return s == ".." || iguales_sin_caja(s, ".%2e") || iguales_sin_caja(s, "%2e.") ||
           iguales_sin_caja(s, "%2e%2e");
}

// Puerto en decimal (ceros a la izquierda admitidos); nada si pasa de 65535.
std::optional<std::uint16_t> leer_puerto(std::string_view digitos) {
    // Zeros are dropped before the length check, so "000080" is 80, and "0" leaves no digits and
    // gives 0. At most five digits keep the sum from overflowing, and the 65535 limit is checked
    // afterwards.
    const auto primero = digitos.find_first_not_of('0');
    const std::string_view cifras =
        primero == std::string_view::npos ? std::string_view{} : digitos.substr(primero);
    if (cifras.size() > 5) {
        return std::nullopt;
    }
    unsigned valor = 0;
    for (char d : cifras) {
        valor = valor * 10 + static_cast<unsigned>(d - '0');
    }
    if (valor > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(valor);
}

// Quita espacios y controles C0 de los extremos, y tabuladores y saltos de línea de dentro.
// Los bytes que no forman UTF-8 válido pasan a U+FFFD, como al convertir texto del navegador.
std::string_view preparar_entrada(std::string_view e, std::string& almacen) {
    // The result points into e when nothing inside has to change and into almacen otherwise, so
    // both must outlive the view.
    while (!e.empty() && static_cast<unsigned char>(e.front()) <= 0x20) {
        e.remove_prefix(1);
    }
    while (!e.empty() && static_cast<unsigned char>(e.back()) <= 0x20) {
        e.remove_suffix(1);
    }
    bool sucia = false;
    bool no_ascii = false;
    for (char c : e) {
        no_ascii |= static_cast<unsigned char>(c) >= 0x80;
        sucia |= c == '\t' || c == '\n' || c == '\r';
    }
    if (!sucia && (!no_ascii || es_utf8_valido(e))) {
        return e;
    }
    // The repair runs before the removal: for the bytes C3, tab, A9 the reverse order would join
    // two stray bytes into a valid "é".
    almacen = sanear_utf8(e);
    std::erase_if(almacen, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return almacen;
}

} // namespace

// Runs the state machine over bytes, one call of paso per position. A state that consumes its
// character leaves p_ on it and the loop in analizar moves on; a state that hands the character to
// the next state first decrements p_, so the same one is read again. The end of the input arrives
// as the value fin and can be handed on in the same way. The parts collect in url_, while buffer_
// holds the scheme, host, port or path segment still being read.
class AnalizadorUrl {
public:
    static Resultado<Url> analizar(std::string_view entrada, const Url* base);

private:
    enum class Estado : std::uint8_t {
        inicio_esquema,
        esquema,
        sin_esquema,
        especial_relativo_o_autoridad,
        ruta_o_autoridad,
        relativo,
        barra_relativa,
        barras_autoridad_especial,
        ignorar_barras_autoridad_especial,
        autoridad,
        host,
        puerto,
        archivo,
        barra_archivo,
        host_archivo,
        inicio_ruta,
        ruta,
        ruta_opaca,
        consulta,
        fragmento,
    };
    using Paso = Resultado<void>;

    AnalizadorUrl(std::string_view s, const Url* base)
        : s_(s), n_(static_cast<std::ptrdiff_t>(s.size())), base_(base) {}

    // Un paso de la máquina sobre el carácter c (el de p_, o fin).
    Paso paso(int c);
    void en_esquema(int c);
    void tras_esquema();
    Paso en_sin_esquema(int c);
    void en_barras(int c);
    void en_relativo(int c);
    Paso en_autoridad(int c);
    Paso en_host(int c);
    Paso cerrar_host(Estado siguiente);
    Paso en_puerto(int c);
    void en_archivo(int c);
    void en_barra_archivo(int c);
    Paso en_host_archivo(int c);
    void en_inicio_ruta(int c);
    void en_ruta(int c);
    void cerrar_segmento(bool barra);
    void en_ruta_opaca(int c);
    void en_consulta_o_fragmento(int c);

    // "?" abre la consulta y "#" el fragmento; con otro carácter no hace nada y da false.
    bool abrir_consulta_o_fragmento(int c);
    void copiar_autoridad_base();
    void acortar_ruta();

    // Accepts positions on either side of the text, so callers can look ahead without a bounds
    // check; the cast keeps bytes from 0x80 up from turning negative.
    int car(std::ptrdiff_t i) const {
        return i >= 0 && i < n_ ? static_cast<unsigned char>(s_[static_cast<std::size_t>(i)]) : fin;
    }
    std::string_view desde(std::ptrdiff_t p) const {
        return p < n_ ? s_.substr(static_cast<std::size_t>(p)) : std::string_view{};
    }
    // Fin de la autoridad, del host o del puerto.
    bool fin_de_autoridad(int c) const {
        return c == fin || c == '/' || c == '?' || c == '#' || (especial_ && c == '\\');
    }
    // Tramo desde p_ de bytes que se copian tal cual (ni se codifican ni cambian de estado).
    template <class F> std::string_view tramo(F&& normal) const {
        // The scan starts at p_ itself, so the result is empty when the current byte is not a
        // plain one, and the caller then handles that byte separately.
        std::ptrdiff_t q = p_;
        while (q < n_ && normal(static_cast<unsigned char>(s_[static_cast<std::size_t>(q)]))) {
            ++q;
        }
        return s_.substr(static_cast<std::size_t>(p_), static_cast<std::size_t>(q - p_));
    }
    // Copia un tramo no vacío y deja p_ en su último byte.
    void tomar(std::string& destino, std::string_view t) {
        // With an empty t, p_ would step back and the loop would read the same byte forever, hence
        // the emptiness check in the callers.
        destino += t;
        p_ += static_cast<std::ptrdiff_t>(t.size()) - 1;
    }

    const std::string_view s_;
    const std::ptrdiff_t n_;
    // Signed, because it drops to -1 when the first character is to be read again.
    std::ptrdiff_t p_ = 0;
    // Not owned; it must stay alive for the whole analysis. Null when there is no base.
    const Url* const base_;
    Url url_;
    std::string buffer_;
    // Set together with the scheme, except for a base with an opaque path, where only the fragment
    // follows and the flag is not consulted.
    bool especial_ = false;
    bool arroba_vista_ = false;
    bool dentro_corchetes_ = false;
    // Stays set across later "@" signs, so once a colon has been seen the rest of the credentials
    // goes to the password.
    bool clave_vista_ = false;
    Estado estado_ = Estado::inicio_esquema;
};

Resultado<Url> AnalizadorUrl::analizar(std::string_view entrada, const Url* base) {
    std::string almacen;
    AnalizadorUrl a(preparar_entrada(entrada, almacen), base);
    for (;; ++a.p_) {
        if (auto r = a.paso(a.car(a.p_)); !r) {
            return fallo(std::move(r.error()));
        }
        // Checked after the step, so a state that hands on the end of input gets another round:
        // with p_ back at n_ - 1, the loop advances to n_ and the next state sees fin too.
        if (a.p_ >= a.n_) {
            return std::move(a.url_);
        }
    }
}

AnalizadorUrl::Paso AnalizadorUrl::paso(int c) {
    switch (estado_) {
    case Estado::inicio_esquema:
    case Estado::esquema:
        en_esquema(c);
        break;
    case Estado::sin_esquema:
        return en_sin_esquema(c);
    case Estado::especial_relativo_o_autoridad:
    case Estado::ruta_o_autoridad:
    case Estado::barra_relativa:
    case Estado::barras_autoridad_especial:
    case Estado::ignorar_barras_autoridad_especial:
        en_barras(c);
        break;
    case Estado::relativo:
        en_relativo(c);
        break;
    case Estado::autoridad:
        return en_autoridad(c);
    case Estado::host:
        return en_host(c);
    case Estado::puerto:
        return en_puerto(c);
    case Estado::archivo:
        en_archivo(c);
        break;
    case Estado::barra_archivo:
        en_barra_archivo(c);
        break;
    case Estado::host_archivo:
        return en_host_archivo(c);
    case Estado::inicio_ruta:
        en_inicio_ruta(c);
        break;
    case Estado::ruta:
        en_ruta(c);
        break;
    case Estado::ruta_opaca:
        en_ruta_opaca(c);
        break;
    case Estado::consulta:
    case Estado::fragmento:
        en_consulta_o_fragmento(c);
        break;
    }
    return {};
}

// Estados de inicio de esquema y de esquema.
void AnalizadorUrl::en_esquema(int c) {
    if (estado_ == Estado::inicio_esquema) {
        if (es_alfa(c)) {
            buffer_ += minuscula(static_cast<char>(c));
            estado_ = Estado::esquema;
        } else {
            estado_ = Estado::sin_esquema;
            --p_;
        }
    } else if (es_alfanum(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += minuscula(static_cast<char>(c));
    } else if (c == ':') {
        tras_esquema();
    } else {
        // No era un esquema: se vuelve a empezar desde el principio sin él.
        buffer_.clear();
        estado_ = Estado::sin_esquema;
        // The loop's increment turns -1 into 0. For "a/b" the slash ends the attempt, and the "a"
        // already consumed is read again.
        p_ = -1;
    }
}

void AnalizadorUrl::tras_esquema() {
    url_.esquema_ = std::move(buffer_);
    buffer_.clear();
    especial_ = es_especial(url_.esquema_);
    // file is tested before the other special schemes because it has states of its own. A special
    // scheme equal to the base's may still be relative, so "http:x" resolves against an http base,
    // while without such a base x is taken as the host.
    if (url_.esquema_ == "file") {
        estado_ = Estado::archivo;
    } else if (especial_ && base_ != nullptr && base_->esquema_ == url_.esquema_) {
        estado_ = Estado::especial_relativo_o_autoridad;
    } else if (especial_) {
        estado_ = Estado::barras_autoridad_especial;
    } else if (car(p_ + 1) == '/') {
        estado_ = Estado::ruta_o_autoridad;
        ++p_;
    } else {
        url_.ruta_es_opaca_ = true;
        estado_ = Estado::ruta_opaca;
    }
}

AnalizadorUrl::Paso AnalizadorUrl::en_sin_esquema(int c) {
    // A base with an opaque path has no segments to resolve against, so only a fragment can be
    // applied to it.
    if (base_ == nullptr || (base_->ruta_es_opaca_ && c != '#')) {
        return fallo("URL relativa sin base");
    }
    if (base_->ruta_es_opaca_) {
        url_.esquema_ = base_->esquema_;
        url_.ruta_es_opaca_ = true;
        url_.ruta_opaca_texto_ = base_->ruta_opaca_texto_;
        url_.consulta_ = base_->consulta_;
        url_.fragmento_.emplace();
        estado_ = Estado::fragmento;
    } else {
        estado_ = base_->esquema_ != "file" ? Estado::relativo : Estado::archivo;
        --p_;
    }
    return {};
}

// Estados que miran las barras antes de la autoridad o de una ruta relativa.
void AnalizadorUrl::en_barras(int c) {
    switch (estado_) {
    case Estado::especial_relativo_o_autoridad:
        if (c == '/' && car(p_ + 1) == '/') {
            estado_ = Estado::ignorar_barras_autoridad_especial;
            ++p_;
        } else {
            estado_ = Estado::relativo;
            --p_;
        }
        break;
    case Estado::ruta_o_autoridad:
        if (c == '/') {
            estado_ = Estado::autoridad;
        } else {
            estado_ = Estado::ruta;
            --p_;
        }
        break;
    case Estado::barra_relativa:
        if (especial_ && (c == '/' || c == '\\')) {
            estado_ = Estado::ignorar_barras_autoridad_especial;
        } else if (c == '/') {
            estado_ = Estado::autoridad;
        } else {
            // A single slash keeps the base's authority but starts a new path, so ruta_ is left
            // empty.
            copiar_autoridad_base();
            estado_ = Estado::ruta;
            --p_;
        }
        break;
    case Estado::barras_autoridad_especial:
        estado_ = Estado::ignorar_barras_autoridad_especial;
        // Two slashes are both consumed; otherwise the character goes back, and the next state
        // skips whatever slashes and backslashes there are.
        p_ += c == '/' && car(p_ + 1) == '/' ? 1 : -1;
        break;
    default: // ignorar_barras_autoridad_especial
        if (c != '/' && c != '\\') {
            estado_ = Estado::autoridad;
            --p_;
        }
        break;
    }
}

void AnalizadorUrl::en_relativo(int c) {
    url_.esquema_ = base_->esquema_;
    especial_ = es_especial(url_.esquema_);
    if (c == '/' || (especial_ && c == '\\')) {
        estado_ = Estado::barra_relativa;
        return;
    }
    copiar_autoridad_base();
    url_.ruta_ = base_->ruta_;
    url_.consulta_ = base_->consulta_;
    // A "?" replaces the copied query and a "#" keeps it; an empty reference keeps the path and
    // query but not the base's fragment.
    if (abrir_consulta_o_fragmento(c) || c == fin) {
        return;
    }
    url_.consulta_.reset();
    // With base path "/a/b" and reference "c", dropping "b" lets "c" take its place: "/a/c".
    acortar_ruta();
    estado_ = Estado::ruta;
    --p_;
}

AnalizadorUrl::Paso AnalizadorUrl::en_autoridad(int c) {
    if (c == '@') {
        if (arroba_vista_) {
            // The earlier "@" turned out to belong to the credentials, so it is put back in
            // encoded form: "u:p@q@h" gives the password "p%40q".
            buffer_.insert(0, "%40");
        }
        arroba_vista_ = true;
        for (char ch : buffer_) {
            // Only the first colon separates user and password; later ones are encoded into the
            // password.
            if (ch == ':' && !clave_vista_) {
                clave_vista_ = true;
                continue;
            }
            codificar(clave_vista_ ? url_.clave_ : url_.usuario_, ch, Conjunto::usuario);
        }
        buffer_.clear();
    } else if (fin_de_autoridad(c)) {
        if (arroba_vista_ && buffer_.empty()) {
            return fallo("host vacío");
        }
        // El host se lee desde el principio de lo acumulado.
        p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        // For the host "abcd", p_ stood on the delimiter and has gone back five, to just before
        // the "a", so the loop's increment lands on it. This works because buffer_ holds exactly
        // the bytes read since the last "@".
        buffer_.clear();
        estado_ = Estado::host;
    } else if (const auto t = tramo([](unsigned char b) {
                   return b != '@' && b != '/' && b != '?' && b != '#' && b != '\\';
               });
               !t.empty()) {
        tomar(buffer_, t);
    } else {
        buffer_ += static_cast<char>(c);
    }
    return {};
}

AnalizadorUrl::Paso AnalizadorUrl::en_host(int c) {
    // A colon inside brackets belongs to an IPv6 address and falls through to the append at the
    // end; outside them it closes the host.
    if (c == ':' && !dentro_corchetes_) {
        if (buffer_.empty()) {
            return fallo("host vacío");
        }
        return cerrar_host(Estado::puerto);
    }
    if (fin_de_autoridad(c)) {
        --p_;
        if (especial_ && buffer_.empty()) {
            return fallo("host vacío");
        }
        return cerrar_host(Estado::inicio_ruta);
    }
    if (const auto t = tramo([](unsigned char b) {
            return b != ':' && b != '/' && b != '?' && b != '#' && b != '\\' && b != '[' &&
                   b != ']';
        });
        !t.empty()) {
        tomar(buffer_, t);
        return {};
    }
    if (c == '[') {
        dentro_corchetes_ = true;
    } else if (c == ']') {
        dentro_corchetes_ = false;
    }
    buffer_ += static_cast<char>(c);
    return {};
}

AnalizadorUrl::Paso AnalizadorUrl::cerrar_host(Estado siguiente) {
    auto h = analizar_host(buffer_, !especial_);
    if (!h) {
        return fallo(std::move(h.error()));
    }
    url_.host_ = std::move(*h);
    buffer_.clear();
    estado_ = siguiente;
    return {};
}

AnalizadorUrl::Paso AnalizadorUrl::en_puerto(int c) {
    if (es_digito(c)) {
        buffer_ += static_cast<char>(c);
        return {};
    }
    if (!fin_de_autoridad(c)) {
        return fallo("puerto no válido");
    }
    // A colon with no digits after it is accepted and leaves the port unset.
    if (!buffer_.empty()) {
        const auto puerto = leer_puerto(buffer_);
        if (!puerto) {
            return fallo("puerto no válido");
        }
        // A default port is stored as none, so https with 443 gives the same href and origin as
        // https with no port. A scheme without a default yields an empty optional, which never
        // equals the number read.
        if (puerto_por_defecto(url_.esquema_) == *puerto) {
            url_.puerto_.reset();
        } else {
            url_.puerto_ = *puerto;
        }
        buffer_.clear();
    }
    estado_ = Estado::inicio_ruta;
    --p_;
    return {};
}

void AnalizadorUrl::en_archivo(int c) {
    url_.esquema_ = "file";
    especial_ = true;
    // A file URL has a host even when it is empty, so href still writes the two slashes.
    url_.host_.emplace();
    if (c == '/' || c == '\\') {
        estado_ = Estado::barra_archivo;
        return;
    }
    if (base_ != nullptr && base_->esquema_ == "file") {
        url_.host_ = base_->host_;
        url_.ruta_ = base_->ruta_;
        url_.consulta_ = base_->consulta_;
        if (abrir_consulta_o_fragmento(c) || c == fin) {
            return;
        }
        url_.consulta_.reset();
        if (!empieza_con_letra_unidad(desde(p_))) {
            acortar_ruta();
        } else {
            url_.ruta_.clear();
        }
    }
    estado_ = Estado::ruta;
    --p_;
}

void AnalizadorUrl::en_barra_archivo(int c) {
    if (c == '/' || c == '\\') {
        estado_ = Estado::host_archivo;
        return;
    }
    if (base_ != nullptr && base_->esquema_ == "file") {
        url_.host_ = base_->host_;
        // A path such as "/x" stays on the base's drive: with base path "/C:/a" the result is
        // "/C:/x".
        if (!empieza_con_letra_unidad(desde(p_)) && !base_->ruta_.empty() &&
            es_letra_unidad_normalizada(base_->ruta_[0])) {
            url_.ruta_.push_back(base_->ruta_[0]);
        }
    }
    estado_ = Estado::ruta;
    --p_;
}

AnalizadorUrl::Paso AnalizadorUrl::en_host_archivo(int c) {
    if (!(c == fin || c == '/' || c == '\\' || c == '?' || c == '#')) {
        buffer_ += static_cast<char>(c);
        return {};
    }
    --p_;
    // Must come before the host is parsed: "C:" after the two slashes is a path segment, not a
    // host name.
    if (es_letra_unidad(buffer_)) {
        // La letra de unidad se queda en el buffer y la recoge el estado de ruta.
        estado_ = Estado::ruta;
        return {};
    }
    if (buffer_.empty()) {
        url_.host_.emplace();
        estado_ = Estado::inicio_ruta;
        return {};
    }
    auto h = analizar_host(buffer_, false);
    if (!h) {
        return fallo(std::move(h.error()));
    }
    if (*h == "localhost") {
        h->clear();
    }
    url_.host_ = std::move(*h);
    buffer_.clear();
    estado_ = Estado::inicio_ruta;
    return {};
}

void AnalizadorUrl::en_inicio_ruta(int c) {
    // For special schemes the path state runs even at the end of the input and adds an empty
    // segment, so the path becomes "/"; other schemes may end with an empty path.
    if (especial_) {
        estado_ = Estado::ruta;
        if (c != '/' && c != '\\') {
            --p_;
        }
    } else if (!abrir_consulta_o_fragmento(c) && c != fin) {
        estado_ = Estado::ruta;
        if (c != '/') {
            --p_;
        }
    }
}

void AnalizadorUrl::en_ruta(int c) {
    const bool barra = c == '/' || (especial_ && c == '\\');
    if (barra || c == fin || c == '?' || c == '#') {
        cerrar_segmento(barra);
        abrir_consulta_o_fragmento(c);
    } else if (const auto t = tramo([](unsigned char b) {
                   return sin_codificar(Conjunto::ruta, b) && b != '/' && b != '\\';
               });
               !t.empty()) {
        tomar(buffer_, t);
    } else {
        codificar(buffer_, static_cast<char>(c), Conjunto::ruta);
    }
}

// Cierra el segmento del buffer: "." y ".." (también codificados) no se añaden tal cual.
void AnalizadorUrl::cerrar_segmento(bool barra) {
    // "/a/b/.." drops "b" and, having no slash after it, adds an empty segment to give "/a/"; in
    // "/a/b/../c" nothing is added and "c" comes next.
    if (es_doble_punto(buffer_)) {
        acortar_ruta();
        if (!barra) {
            url_.ruta_.emplace_back();
        }
    } else if (es_punto(buffer_)) {
        if (!barra) {
            url_.ruta_.emplace_back();
        }
    } else {
        // Applies only to the first segment of a file URL: "C|" is stored as "C:", the form
        // acortar_ruta recognises.
        if (url_.esquema_ == "file" && url_.ruta_.empty() && es_letra_unidad(buffer_)) {
            buffer_[1] = ':';
        }
        url_.ruta_.push_back(std::move(buffer_));
    }
    buffer_.clear();
}

void AnalizadorUrl::en_ruta_opaca(int c) {
    if (abrir_consulta_o_fragmento(c)) {
        return;
    }
    if (c == ' ') {
        // Un espacio final no puede quedar tal cual: se perdería al volver a analizar.
        const int sig = car(p_ + 1);
        // The end of the input needs no test here, since preparar_entrada has already trimmed
        // trailing spaces.
        url_.ruta_opaca_texto_ += (sig == '?' || sig == '#') ? "%20" : " ";
    } else if (c != fin) {
        codificar(url_.ruta_opaca_texto_, static_cast<char>(c), Conjunto::c0);
    }
}

void AnalizadorUrl::en_consulta_o_fragmento(int c) {
    const bool en_consulta = estado_ == Estado::consulta;
    if (c == fin) {
        return;
    }
    // Only the query ends at "#"; inside a fragment another one is ordinary text.
    if (en_consulta && c == '#') {
        url_.fragmento_.emplace();
        estado_ = Estado::fragmento;
        return;
    }
    const auto k = !en_consulta ? Conjunto::fragmento
                   : especial_  ? Conjunto::consulta_especial
                                : Conjunto::consulta;
    std::string& destino = en_consulta ? *url_.consulta_ : *url_.fragmento_;
    if (const auto t = tramo([k](unsigned char b) { return sin_codificar(k, b); }); !t.empty()) {
        tomar(destino, t);
    } else {
        codificar(destino, static_cast<char>(c), k);
    }
}

bool AnalizadorUrl::abrir_consulta_o_fragmento(int c) {
    if (c == '?') {
        // emplace discards a query copied from the base and makes the new one present even if it
        // stays empty.
        url_.consulta_.emplace();
        estado_ = Estado::consulta;
        return true;
    }
    if (c == '#') {
        url_.fragmento_.emplace();
        estado_ = Estado::fragmento;
        return true;
    }
    return false;
}

// Requires a base; the states that call it are entered only when there is one.
void AnalizadorUrl::copiar_autoridad_base() {
    url_.usuario_ = base_->usuario_;
    url_.clave_ = base_->clave_;
    url_.host_ = base_->host_;
    url_.puerto_ = base_->puerto_;
}

void AnalizadorUrl::acortar_ruta() {
    // La letra de unidad de un file: no se quita nunca.
    if (url_.esquema_ == "file" && url_.ruta_.size() == 1 &&
        es_letra_unidad_normalizada(url_.ruta_[0])) {
        return;
    }
    // An empty path is left as it is, so extra ".." segments cannot climb above the root.
    if (!url_.ruta_.empty()) {
        url_.ruta_.pop_back();
    }
}

Resultado<Url> Url::analizar(std::string_view entrada, const Url* base) {
    return AnalizadorUrl::analizar(entrada, base);
}

} // namespace tinda
