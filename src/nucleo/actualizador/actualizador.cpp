#include "nucleo/actualizador/actualizador.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "configuracion_compilada.hpp"
#include "nucleo/actualizador/firma.hpp"
#include "nucleo/actualizador/manifiesto.hpp"
#include "nucleo/actualizador/paquete.hpp"
#include "nucleo/actualizador/version.hpp"
#include "nucleo/avisos/avisos.hpp"
#include "nucleo/bandeja/bandeja.hpp"
#include "nucleo/comun/archivos.hpp"
#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/registro.hpp"
#include "nucleo/comun/sistema.hpp"
#include "nucleo/comun/texto.hpp"
#include "nucleo/comun/url.hpp"
#include "nucleo/plataforma/elemento_menu.hpp"

namespace tinda::actualizador {

namespace fs = std::filesystem;
using plataforma::FinHttp;

namespace {

constexpr std::size_t limite_manifiesto = 1 << 20;
// Instalación del gestor de paquetes: se ofrece, no se instala.
constexpr std::string_view tipo_gestionado = "deb";
// La última versión avisada, en la carpeta de configuración: un aviso por versión.
constexpr const char* archivo_version_avisada = "actualizacion_avisada";
// Una versión semántica; uno mayor está dañado.
constexpr std::uint64_t tamano_maximo_version_avisada = 4096;
// Sin un byte en este tiempo se deja para la próxima comprobación: una conexión colgada no
// puede parar las actualizaciones para siempre. Es tiempo real, no el reloj de la aplicación.
constexpr std::chrono::seconds limite_silencio{120};

bool es_local(const Url& u) {
    const auto h = u.hostname();
    return h == "127.0.0.1" || h == "[::1]" || h == "localhost";
}

// https siempre; http solo a la máquina local y solo si la configuración lo deja.
Resultado<Url> url_admitida(const std::string& texto, bool http_local, const std::string& que) {
    auto u = Url::analizar(texto);
    if (!u)
        return fallo(que + " no válida: " + u.error());
    if (u->esquema() == "https" || (http_local && u->esquema() == "http" && es_local(*u)))
        return u;
    // Va al registro: sin la consulta, que puede llevar testigos.
    return fallo(que + " no es https: " + url_para_registro(u->href()));
}

std::optional<std::uint16_t> puerto_efectivo(const Url& u) {
    return u.puerto() ? u.puerto() : puerto_por_defecto(u.esquema());
}

class Silencio {
public:
    void latido() { ultimo_ = std::chrono::steady_clock::now(); }
    bool vencido() const { return std::chrono::steady_clock::now() - ultimo_ > limite_silencio; }

private:
    std::chrono::steady_clock::time_point ultimo_ = std::chrono::steady_clock::now();
};

class ReceptorTexto : public plataforma::ReceptorHttp {
public:
    bool cabecera(long e, std::optional<std::uint64_t> longitud) override {
        estado = e;
        silencio.latido();
        if (estado < 200 || estado > 299)
            return false;
        if (longitud && *longitud > limite_manifiesto) {
            demasiado = true;
            return false;
        }
        return true;
    }
    bool datos(const char* bytes, std::size_t largo) override {
        silencio.latido();
        if (cuerpo.size() + largo > limite_manifiesto) {
            demasiado = true;
            return false;
        }
        cuerpo.append(bytes, largo);
        return true;
    }
    bool parar() override { return silencio.vencido(); }

    long estado = 0;
    std::string cuerpo;
    bool demasiado = false;
    Silencio silencio;
};

class ReceptorArchivo : public plataforma::ReceptorHttp {
public:
    explicit ReceptorArchivo(int fd) : fd_(fd) {}
    bool cabecera(long e, std::optional<std::uint64_t>) override {
        estado = e;
        silencio.latido();
        return estado >= 200 && estado <= 299;
    }
    bool datos(const char* bytes, std::size_t largo) override {
        silencio.latido();
        while (largo > 0) {
            const ssize_t n = write(fd_, bytes, largo);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = std::strerror(errno);
                return false;
            }
            bytes += n;
            largo -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool parar() override { return silencio.vencido(); }

    long estado = 0;
    std::string error;
    Silencio silencio;

private:
    int fd_;
};

// El error de una respuesta que no sirve, o nada si sirve.
std::optional<std::string> error_http(const plataforma::ResultadoHttp& r, long estado,
                                      bool silencio, const std::string& que) {
    if (silencio)
        return "el servidor dejó de responder al pedir " + que;
    if (r.fin == FinHttp::SinRespuesta || r.fin == FinHttp::Cortada)
        return "no se pudo descargar " + que + ": " + r.error;
    if (estado < 200 || estado > 299)
        return "el servidor respondió " + std::to_string(estado) + " al pedir " + que;
    return std::nullopt;
}

// Un archivo temporal que se borra al salir del ámbito.
class Temporal {
public:
    explicit Temporal(const fs::path& plantilla) {
        std::string p = plantilla.string();
        fd_ = mkostemp(p.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ruta_ = p;
    }
    ~Temporal() {
        if (fd_ >= 0) {
            close(fd_);
            unlink(ruta_.c_str());
        }
    }
    Temporal(const Temporal&) = delete;
    Temporal& operator=(const Temporal&) = delete;
    int fd() const { return fd_; }
    const fs::path& ruta() const { return ruta_; }

private:
    int fd_ = -1;
    fs::path ruta_;
};

struct Actualizador {
    const ConfigActualizador* config = nullptr;
    ClavePublica clave;
    Version actual;
    fs::path carpeta;
    std::string tipo;
    std::shared_ptr<plataforma::ClienteHttp> cliente;
    bool gestionada() const { return tipo == tipo_gestionado; }
};

Resultado<Actualizador> crear_actualizador(const ConfigActualizador& config) {
    Actualizador a;
    a.config = &config;
    auto clave = leer_clave_publica(config.clave_publica);
    if (!clave)
        return fallo(clave.error());
    a.clave = *clave;
    auto actual = analizar_version(config.version_actual);
    if (!actual)
        return fallo("la versión instalada no es válida: " + actual.error());
    a.actual = *actual;
    if (!config.carpeta_instalacion)
        return fallo("el programa no corre desde una instalación empaquetada");
    a.carpeta = *config.carpeta_instalacion;
    a.tipo = config.tipo_paquete.value_or("");
    if (a.tipo != "tar" && !a.gestionada())
        return fallo("tipo de paquete no admitido: " + a.tipo);
    a.cliente = config.cliente;
    if (!a.cliente) {
        if (!config.fabrica)
            return fallo("sin fábrica de clientes HTTP");
        auto c = config.fabrica(opciones_cliente(config.http_local));
        if (!c)
            return fallo(c.error());
        a.cliente = *c;
    }
    return a;
}

Resultado<Url> url_manifiesto(const Actualizador& a) {
    const auto& c = *a.config;
    const auto endpoint =
        sustituir_variables(c.endpoint, {c.version_actual, c.sistema, c.arquitectura, a.tipo});
    return url_admitida(endpoint, c.http_local, "la dirección del manifiesto");
}

Resultado<std::optional<PaqueteElegido>> comprobar(const Actualizador& a) {
    const auto& c = *a.config;
    auto url = url_manifiesto(a);
    if (!url)
        return fallo(url.error());
    ReceptorTexto receptor;
    const auto r = a.cliente->obtener(url->href(), receptor);
    // 204: el servidor dice que no hay nada nuevo.
    if (receptor.estado == 204)
        return std::optional<PaqueteElegido>{};
    if (receptor.demasiado)
        return fallo("el manifiesto es demasiado grande");
    if (auto e = error_http(r, receptor.estado, receptor.silencio.vencido(), "el manifiesto"))
        return fallo(*e);
    auto m = analizar_manifiesto(receptor.cuerpo);
    if (!m)
        return fallo(m.error());
    if (comparar(m->analizada, a.actual) <= 0)
        return std::optional<PaqueteElegido>{};
    // Al gestor de paquetes solo le sirve su paquete, nunca el general.
    auto claves = claves_plataforma(c.sistema, c.arquitectura, a.tipo);
    if (a.gestionada())
        claves.resize(1);
    auto p = elegir_paquete(*m, claves, !a.gestionada());
    if (!p)
        return fallo(p.error());
    return std::optional<PaqueteElegido>(*p);
}

struct Publicado {
    Url url;
    Firma firma;
};

// El paquete del gestor lo instala el usuario como administrador: solo del servidor de
// actualizaciones. El nuestro se baja y se verifica aquí, venga de donde venga.
Resultado<Url> url_paquete(const Actualizador& a, const PaqueteElegido& p) {
    if (!a.gestionada())
        return url_admitida(p.url, a.config->http_local, "la dirección del paquete");
    auto servidor = url_manifiesto(a);
    if (!servidor)
        return servidor;
    return direccion_ofrecida(p.url, *servidor, a.config->http_local);
}

// La dirección y lo que dice el comentario firmado, antes de bajar nada: que la clave firmó
// esta versión y este archivo.
Resultado<Publicado> comprobar_publicado(const Actualizador& a, const PaqueteElegido& p) {
    auto url = url_paquete(a, p);
    if (!url)
        return fallo(url.error());
    auto firma = leer_firma(p.firma);
    if (!firma)
        return fallo(firma.error());
    if (auto v = verificar_comentario(a.clave, *firma); !v)
        return fallo(v.error());
    if (auto v =
            comprobar_comentario(firma->comentario_confianza, p, nombre_de_archivo(*url), a.actual);
        !v)
        return fallo(v.error());
    return Publicado{std::move(*url), std::move(*firma)};
}

Resultado<void> descargar_e_instalar(const Actualizador& a, const PaqueteElegido& p) {
    auto publicado = comprobar_publicado(a, p);
    if (!publicado)
        return fallo(publicado.error());
    const auto& url = publicado->url;
    const auto& firma = publicado->firma;
    // El paquete va a disco junto a la instalación, nunca entero a memoria.
    const auto padre = a.carpeta.parent_path();
    borrar_restos(a.carpeta, ".descarga-");
    Temporal tmp(padre / nombre_de_trabajo(a.carpeta, ".descarga-XXXXXX"));
    if (tmp.fd() < 0)
        return fallo("no se puede escribir junto a la instalación (" + padre.string() +
                     "): " + std::strerror(errno));
    ReceptorArchivo receptor(tmp.fd());
    const auto r = a.cliente->obtener(url.href(), receptor);
    if (!receptor.error.empty())
        return fallo("no se pudo guardar el paquete: " + receptor.error);
    if (auto e = error_http(r, receptor.estado, receptor.silencio.vencido(), "el paquete"))
        return fallo(*e);
    if (auto v = verificar_archivo(a.clave, firma, tmp.ruta()); !v)
        return v;
    return instalar_paquete(tmp.ruta(), a.carpeta);
}

} // namespace

Resultado<Url> direccion_ofrecida(const std::string& texto, const Url& servidor, bool http_local) {
    const std::string que = "la dirección del paquete";
    auto u = url_admitida(texto, http_local, que);
    if (!u)
        return u;
    // Con usuario, "https://servidor@otro/..." lleva a otro sitio aunque empiece igual.
    if (!u->username().empty() || !u->password().empty())
        return fallo(que + " lleva usuario o clave: " + url_para_registro(u->href()));
    if (u->consulta() || u->fragmento())
        return fallo(que + " lleva consulta o fragmento: " + url_para_registro(u->href()));
    if (u->hostname() != servidor.hostname() || puerto_efectivo(*u) != puerto_efectivo(servidor))
        return fallo(que + " no es del servidor de actualizaciones (" + servidor.host() +
                     "): " + url_para_registro(u->href()));
    return u;
}

ConfigActualizador config_compilada() {
    ConfigActualizador c;
    c.endpoint = url_manifiesto_actualizaciones();
    c.clave_publica = std::string(identidad().clave_actualizador);
    c.version_actual = std::string(identidad().version);
    c.http_local = compilado::actualizador_http_local;
    // La carpeta del ejecutable, con los enlaces resueltos, solo si la marca el paquete.
    if (const auto ejecutable = ruta_del_programa()) {
        const auto carpeta = ejecutable->parent_path();
        if (auto tipo = tipo_de_paquete(carpeta)) {
            c.carpeta_instalacion = carpeta;
            c.tipo_paquete = *tipo;
        }
    }
    return c;
}

plataforma::OpcionesHttp opciones_cliente(bool http_local) {
    plataforma::OpcionesHttp o;
    o.solo_https = !http_local;
    o.tamano_maximo = tamano_maximo_paquete;
    o.velocidad_minima = plataforma::OpcionesHttp::VelocidadMinima{1024, 60};
    return o;
}

Busqueda buscar_e_instalar(const ConfigActualizador& config) {
    // 1. El endpoint tiene que ser una URL.
    if (auto u = Url::analizar(config.endpoint); !u)
        return fallo("endpoint inválido: " + u.error());
    // 2. El actualizador, con la clave pública y la instalación.
    auto a = crear_actualizador(config);
    if (!a)
        return fallo(a.error());
    // 3. ¿Hay algo más nuevo para esta plataforma?
    auto p = comprobar(*a);
    if (!p)
        return fallo(p.error());
    if (!*p)
        return std::optional<Novedad>{};
    // La instala el gestor de paquetes, con el permiso del usuario: aquí solo se ofrece.
    if (a->gestionada()) {
        auto publicado = comprobar_publicado(*a, **p);
        if (!publicado)
            return fallo(publicado.error());
        registro::info(registro::actualizador, "actualizador: disponible " + (*p)->version);
        return std::optional<Novedad>(Novedad{(*p)->version, publicado->url.href()});
    }
    // 4 y 5. Descargar, verificar e instalar.
    registro::info(registro::actualizador, "actualizador: descargando " + (*p)->version);
    if (auto r = descargar_e_instalar(*a, **p); !r)
        return fallo(r.error());
    return std::optional<Novedad>(Novedad{(*p)->version, std::nullopt});
}

Busqueda buscar_e_instalar(plataforma::Aplicacion& app) {
    auto registrada = app.estado().obtener<ConfigActualizador>();
    ConfigActualizador config = registrada ? *registrada : config_compilada();
    if (!config.fabrica) {
        if (auto f = app.estado().obtener<plataforma::FabricaClienteHttp>())
            config.fabrica = *f;
    }
    return buscar_e_instalar(config);
}

namespace {

std::string componer(TextoPosicional cual, Idioma idioma, const std::string& version) {
    return sustituir(sustituir(texto(cual, idioma), "marca", "Tinda"), "v", version);
}

// El texto primero; si no se pudo poner, el elemento no se activa.
Resultado<void> ofrecer_en_menu(plataforma::ElementoMenu& elemento, const std::string& texto) {
    auto r = elemento.poner_texto(texto);
    if (r)
        r = elemento.poner_activo(true);
    return r;
}

} // namespace

void anunciar_instalada(plataforma::Aplicacion& app, Idioma idioma, const std::string& version) {
    const auto componer = [&](TextoPosicional cual) {
        return actualizador::componer(cual, idioma, version);
    };
    const auto reiniciar = componer(TextoPosicional::actualizacion_reiniciar);
    const auto titulo = componer(TextoPosicional::actualizacion_lista_titulo);
    const auto cuerpo = componer(TextoPosicional::actualizacion_lista_cuerpo);
    auto item = app.estado().obtener<plataforma::ElementoActualizar>();
    if (!item || !item->elemento) {
        registro::aviso(registro::actualizador, "sin menú para ofrecer el reinicio");
    } else if (auto r = ofrecer_en_menu(*item->elemento, reiniciar); !r) {
        registro::aviso(registro::actualizador,
                        "no se pudo ofrecer el reinicio en el menú: " + r.error());
    }
    if (auto r = avisos::avisar(app, titulo, cuerpo, std::nullopt, false); !r)
        registro::aviso(registro::actualizador, "no se pudo avisar la actualización: " + r.error());
}

void anunciar_disponible(plataforma::Aplicacion& app, Idioma idioma, const Novedad& novedad) {
    const auto titulo =
        componer(TextoPosicional::actualizacion_disponible, idioma, novedad.version);
    auto item = app.estado().obtener<plataforma::ElementoActualizar>();
    auto ofrecido = app.estado().obtener<bandeja::PaqueteOfrecido>();
    if (!item || !item->elemento || !ofrecido) {
        registro::aviso(registro::actualizador, "sin menú para ofrecer la actualización");
    } else {
        // La dirección antes que el texto: el elemento nunca se activa sin saber qué abrir.
        ofrecido->poner(novedad.url_paquete.value_or(""));
        if (auto r = ofrecer_en_menu(*item->elemento, titulo); !r)
            registro::aviso(registro::actualizador,
                            "no se pudo ofrecer la actualización en el menú: " + r.error());
    }
    // Un aviso por versión: la comprobación se repite cada seis horas y en cada arranque.
    const auto carpeta = app.carpeta_configuracion();
    const auto avisada = carpeta ? *carpeta / archivo_version_avisada : fs::path();
    if (carpeta) {
        auto previa = leer_archivo(avisada, tamano_maximo_version_avisada);
        if (previa && *previa == novedad.version)
            return;
        // Uno dañado se sustituye tras el aviso.
        if (!previa)
            registro::aviso(registro::actualizador,
                            avisada.string() + " dañado: " + previa.error());
    }
    const auto cuerpo =
        componer(TextoPosicional::actualizacion_disponible_cuerpo, idioma, novedad.version);
    if (auto r = avisos::avisar(app, titulo, cuerpo, std::nullopt, false); !r) {
        registro::aviso(registro::actualizador, "no se pudo avisar la actualización: " + r.error());
        return;
    }
    if (!carpeta)
        return;
    if (auto r = escribir_archivo_atomico(avisada, novedad.version); !r)
        registro::aviso(registro::actualizador,
                        "no se pudo recordar la versión avisada: " + r.error());
}

namespace {

void ronda(plataforma::Aplicacion& app, Idioma idioma,
           const std::shared_ptr<std::function<Busqueda()>>& buscar) {
    app.ejecutor().en_trabajador([&app, idioma, buscar] {
        auto r = (*buscar)();
        if (r && *r && !(*r)->url_paquete) {
            // Instalada: se anuncia y la tarea termina.
            anunciar_instalada(app, idioma, (*r)->version);
            return;
        }
        if (!r)
            registro::aviso(registro::actualizador,
                            "actualizador: se sigue con la versión instalada: " + r.error());
        else if (*r)
            // Ofrecida: se sigue mirando, por si sale otra más nueva.
            anunciar_disponible(app, idioma, **r);
        else
            registro::info(registro::actualizador, "actualizador: al día");
        // El plazo se pone desde el hilo principal, que es donde vive el reloj.
        app.ejecutor().en_principal([&app, idioma, buscar] {
            app.reloj().tras(intervalo_actualizacion,
                             [&app, idioma, buscar] { ronda(app, idioma, buscar); });
        });
    });
}

} // namespace

void iniciar_actualizador(plataforma::Aplicacion& app, Idioma idioma,
                          std::function<Busqueda()> buscar) {
    ronda(app, idioma, std::make_shared<std::function<Busqueda()>>(std::move(buscar)));
}

void iniciar_actualizador(plataforma::Aplicacion& app, Idioma idioma) {
    iniciar_actualizador(app, idioma, [&app] { return buscar_e_instalar(app); });
}

} // namespace tinda::actualizador
