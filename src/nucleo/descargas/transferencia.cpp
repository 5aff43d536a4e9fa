// El intento de una descarga en un trabajador: petición, parcial, progreso, cancelación y
// renombrado final.

#include "nucleo/descargas/transferencia.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda::descargas {

using plataforma::Aplicacion;
using Tipo = ResultadoTransferencia::Tipo;

namespace {

void aviso(const std::string& texto) {
    registro::aviso(registro::descargas_gestor, texto);
}

ResultadoTransferencia fallida(MotivoFallo m) {
    return {Tipo::fallida, m};
}

MotivoFallo motivo_de_archivo(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return MotivoFallo::sin_permiso;
    case ENOSPC:
    case EDQUOT:
        return MotivoFallo::disco_lleno;
    default:
        return MotivoFallo::desconocido;
    }
}

MotivoFallo motivo_de_estado(long estado) {
    if (estado == 401 || estado == 403 || estado == 410)
        return MotivoFallo::enlace_caducado;
    if (estado == 404)
        return MotivoFallo::no_encontrado;
    if (estado >= 500 && estado <= 599)
        return MotivoFallo::servidor;
    return MotivoFallo::desconocido;
}

// Intentos de crear el parcial con nombres que aparecen tomados entre la elección y la
// creación; solo se agotan si otro programa los va ocupando a la vez.
constexpr int max_nombres_tomados = 100;

} // namespace

// El destino de un intento: la ruta final reservada, su parcial y, una vez creado, qué archivo
// es el parcial (lo único que el intento puede borrar).
struct Transferencia::Destino {
    const std::filesystem::path& carpeta;
    const std::string& nombre; // el pedido, para volver a numerar
    std::filesystem::path ruta;
    std::filesystem::path parcial;
    std::optional<IdentidadArchivo> propio;
};

Transferencia::Transferencia(GestorDescargas& g, Aplicacion& app, std::string id, std::string url,
                             std::shared_ptr<std::atomic<bool>> cancelar)
    : g_(g), app_(app), id_(std::move(id)), url_(std::move(url)), cancelar_(std::move(cancelar)) {}

template <class F> void Transferencia::tocar(F&& fn) {
    (void)g_.con_descarga(id_, [&](Descarga& d, auto&) -> Resultado<void> {
        fn(d);
        return {};
    });
}

// El nombre elegido resultó tomado (por el parcial o por el final): se suelta su reserva y se
// toma el siguiente libre, que el registro muestra. false con el cerrojo de reservas roto.
bool Transferencia::siguiente_destino(Destino& d) {
    {
        auto r = g_.reservados_.bloquear();
        if (r.roto())
            return false;
        r->erase(d.ruta);
        d.ruta = destino_libre(d.carpeta, d.nombre, *r);
    }
    d.parcial = ruta_parcial(d.ruta);
    const std::string nuevo = utf8_con_sustitutos(d.ruta.filename().string());
    tocar([&](Descarga& x) {
        x.ruta = d.ruta;
        x.vista.nombre = nuevo;
    });
    return true;
}

// Recibe la respuesta en el hilo de la transferencia y escribe el parcial.
class Transferencia::Receptor : public plataforma::ReceptorHttp {
public:
    Receptor(Transferencia& t, Destino& destino)
        : t_(t), id_(t.id_), destino_(destino), plazos_(t.g_.plazos_),
          ultimo_(t.app_.reloj().ahora()) {}
    ~Receptor() override { cerrar(); }

    bool cabecera(long estado, std::optional<std::uint64_t> longitud) override {
        con_cabecera_ = true;
        ultimo_ = t_.app_.reloj().ahora();
        if (estado < 200 || estado > 299) {
            aviso("descarga " + id_ + ": HTTP " + texto_estado_http(estado));
            resultado = fallida(motivo_de_estado(estado));
            return false;
        }
        if (longitud)
            t_.tocar([&](Descarga& d) { d.vista.total = *longitud; });
        auto creado = crear_parcial(destino_.parcial);
        for (int i = 0; creado.fd < 0 && creado.error == EEXIST && i < max_nombres_tomados; ++i) {
            if (!t_.siguiente_destino(destino_)) {
                resultado = fallida(MotivoFallo::desconocido);
                return false;
            }
            creado = crear_parcial(destino_.parcial);
        }
        if (creado.fd < 0) {
            const int e = creado.error;
            aviso("descarga " + id_ + ": no se pudo crear el parcial: " + std::strerror(e));
            resultado = fallida(motivo_de_archivo(e));
            return false;
        }
        fd_ = creado.fd;
        destino_.propio = creado.identidad;
        t_.tocar([&](Descarga& d) { d.parcial = creado.identidad; });
        recibidos = 0;
        return true;
    }

    bool datos(const char* bytes, std::size_t largo) override {
        if (t_.cancelar_->load()) {
            resultado = ResultadoTransferencia{Tipo::cancelada, MotivoFallo::desconocido};
            return false;
        }
        for (std::size_t hecho = 0; hecho < largo;) {
            const ssize_t n = ::write(fd_, bytes + hecho, largo - hecho);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int e = n < 0 ? errno : 0;
                const std::string texto = n < 0 ? std::strerror(e) : "no se escribió ningún byte";
                aviso("descarga " + id_ + ": no se pudo escribir: " + texto);
                resultado = fallida(n < 0 ? motivo_de_archivo(e) : MotivoFallo::desconocido);
                return false;
            }
            hecho += static_cast<std::size_t>(n);
        }
        ultimo_ = t_.app_.reloj().ahora();
        recibidos += largo;
        const auto r = recibidos;
        t_.tocar([&](Descarga& d) { d.vista.recibidos = r; });
        t_.g_.difundir(t_.app_, id_, false, std::nullopt);
        return true;
    }

    // El cliente la consulta también sin tráfico: ahí vencen los plazos.
    bool parar() override {
        if (t_.cancelar_->load())
            return true;
        const auto plazo = con_cabecera_ ? plazos_.silencio : plazos_.cabecera;
        if (t_.app_.reloj().ahora() - ultimo_ < plazo)
            return false;
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(plazo).count();
        aviso("descarga " + id_ + (con_cabecera_ ? ": sin datos en " : ": sin respuesta en ") +
              std::to_string(s) + " s");
        resultado = fallida(MotivoFallo::sin_conexion);
        return true;
    }

    // 0 o el errno del cierre.
    int cerrar() {
        if (fd_ < 0)
            return 0;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

    std::optional<ResultadoTransferencia> resultado;
    std::uint64_t recibidos = 0;

private:
    Transferencia& t_;
    const std::string& id_;
    Destino& destino_;
    const PlazosTransferencia plazos_;
    // Desde el comienzo hasta la cabecera; luego, el último byte.
    bool con_cabecera_ = false;
    plataforma::Reloj::Instante ultimo_;
    int fd_ = -1;
};

// Pasos 5 a 13, con el destino ya reservado; el destino cambia si su nombre o el de su
// parcial aparecen ocupados.
ResultadoTransferencia Transferencia::intento(Destino& destino) {
    Receptor receptor(*this, destino);
    const plataforma::ResultadoHttp http = g_.cliente_->obtener(url_, receptor);
    if (receptor.resultado)
        return *receptor.resultado;
    if (cancelar_->load())
        return {Tipo::cancelada, MotivoFallo::desconocido};
    switch (http.fin) {
    case plataforma::FinHttp::Parada:
        return {Tipo::cancelada, MotivoFallo::desconocido};
    case plataforma::FinHttp::SinRespuesta:
        aviso("descarga " + id_ + ": sin respuesta: " + http.error);
        return fallida(MotivoFallo::sin_conexion);
    case plataforma::FinHttp::Cortada:
        aviso("descarga " + id_ + ": se cortó: " + http.error);
        return fallida(MotivoFallo::sin_conexion);
    case plataforma::FinHttp::Terminada:
        break;
    }
    if (const int e = receptor.cerrar(); e != 0)
        return fallida(motivo_de_archivo(e));

    // Nunca se pisa un archivo que apareció en el destino mientras tanto: se elige el
    // siguiente nombre libre con la misma numeración. El parcial ya creado no cambia de
    // nombre: solo el final.
    const auto parcial = destino.parcial;
    for (;;) {
        const int e = renombrar_sin_reemplazar(parcial, destino.ruta);
        if (e == 0)
            break;
        if (e != EEXIST) {
            aviso("descarga " + id_ + ": no se pudo renombrar: " + std::strerror(e));
            return fallida(motivo_de_archivo(e));
        }
        if (!siguiente_destino(destino))
            return fallida(MotivoFallo::desconocido);
        destino.parcial = parcial;
    }
    const auto total = receptor.recibidos;
    tocar([&](Descarga& d) { d.vista.total = total; });
    return {Tipo::completada, MotivoFallo::desconocido};
}

ResultadoTransferencia Transferencia::transferir() {
    auto carpeta = app_.carpeta_descargas();
    if (!carpeta) {
        aviso("sin carpeta de descargas: " + carpeta.error());
        return fallida(MotivoFallo::sin_permiso);
    }
    // En una cuenta nueva la carpeta XDG de descargas a menudo aún no existe.
    if (const int e = crear_carpeta(*carpeta); e != 0) {
        aviso("descarga " + id_ +
              ": no se pudo crear la carpeta de descargas: " + std::strerror(e));
        return fallida(motivo_de_archivo(e));
    }
    // Quitada entretanto: no hay nada que bajar.
    auto nombre = g_.con_descarga(
        id_, [](Descarga& d, auto&) -> Resultado<std::string> { return d.vista.nombre; });
    if (!nombre)
        return nombre.error() == puente::error_pagina::no_encontrada
                   ? ResultadoTransferencia{Tipo::cancelada, MotivoFallo::desconocido}
                   : fallida(MotivoFallo::desconocido);
    Destino destino{*carpeta, *nombre, {}, {}, std::nullopt};
    {
        auto r = g_.reservados_.bloquear();
        if (r.roto())
            return fallida(MotivoFallo::desconocido);
        destino.ruta = destino_libre(*carpeta, *nombre, *r);
    }
    destino.parcial = ruta_parcial(destino.ruta);
    const std::string nombre_final = utf8_con_sustitutos(destino.ruta.filename().string());
    tocar([&](Descarga& d) {
        d.ruta = destino.ruta;
        d.vista.nombre = nombre_final;
    });

    const auto resultado = intento(destino);

    // Solo se borra el parcial que creó este intento, y solo si sigue siendo ese archivo.
    if (resultado.tipo != Tipo::completada && destino.propio) {
        const auto b = borrar_si_es(destino.parcial, *destino.propio);
        if (b.tipo == Borrado::error || b.tipo == Borrado::ajeno)
            aviso("no se pudo borrar el parcial: " + texto_borrado(b));
    }
    {
        auto r = g_.reservados_.bloquear();
        if (!r.roto())
            r->erase(destino.ruta);
    }
    return resultado;
}

std::string texto_estado_http(long estado) {
    static const std::map<long, std::string_view> frases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    auto it = frases.find(estado);
    return std::to_string(estado) + " " +
           std::string(it != frases.end() ? it->second : "<unknown status code>");
}

} // namespace tinda::descargas
