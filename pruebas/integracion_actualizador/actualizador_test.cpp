// El actualizador con piezas de verdad: claves y firmas hechas con minisign al correr la
// prueba, paquetes .tar.gz en disco, libcurl contra un servidor Python en 127.0.0.1 y el
// intercambio de una carpeta de instalación temporal.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "captura_registro.hpp"
#include "carpeta_temporal.hpp"
#include "nucleo/actualizador/actualizador.hpp"
#include "nucleo/actualizador/firma.hpp"
#include "nucleo/actualizador/paquete.hpp"
#include "nucleo/bandeja/bandeja.hpp"
#include "nucleo/descargas/salida_red.hpp"
#include "nucleo/plataforma/elemento_menu.hpp"
#include "plataforma_falsa/falsa.hpp"
#include "red_curl/cliente_curl.hpp"
#include "servidor_prueba.hpp"

namespace tinda::actualizador {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void escribir(const fs::path& p, const std::string& texto) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << texto;
}

std::string base64(const std::string& bytes) {
    std::string r(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(r.data(), r.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    r.resize(r.size() - 1);
    return r;
}

std::string debase64(const std::string& b) {
    std::string r(b.size(), '\0');
    std::size_t n = 0;
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(r.data()), r.size(), b.data(),
                                b.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    r.resize(n);
    return r;
}

int correr(const std::string& orden) {
    const int r = std::system((orden + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Un par de claves de minisign sin contraseña, hecho ahora.
struct Claves {
    explicit Claves(const fs::path& carpeta) : pub(carpeta / "k.pub"), sec(carpeta / "k.key") {
        fs::create_directories(carpeta);
        EXPECT_EQ(correr(std::string(TINDA_MINISIGN) + " -G -W -p " + pub.string() + " -s " +
                         sec.string()),
                  0);
    }
    std::string pub_base64() const { return base64(leer(pub)); }
    // Base64 del archivo .minisig de minisign para el archivo dado.
    std::string firmar(const fs::path& archivo, bool antigua = false,
                       const std::string& comentario = "tinda de prueba") const {
        const auto sig = archivo.string() + ".minisig";
        EXPECT_EQ(correr(std::string(TINDA_MINISIGN) + " -S " + (antigua ? "-l " : "") + "-s " +
                         sec.string() + " -t '" + comentario + "' -m " + archivo.string() + " -x " +
                         sig),
                  0);
        return base64(leer(sig));
    }
    fs::path pub, sec;
};

// Crea un paquete como el de distribución: una carpeta "tinda" con el ejecutable y la marca.
fs::path hacer_paquete(const fs::path& carpeta, const std::string& version) {
    const auto raiz = carpeta / ("fuente-" + version);
    escribir(raiz / "tinda" / "tinda", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(raiz / "tinda" / "tinda",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    escribir(raiz / "tinda" / "tipo_paquete", "tar\n");
    escribir(raiz / "tinda" / "app.tinda.escritorio.desktop", "[Desktop Entry]\n");
    escribir(raiz / "tinda" / "icono.png", std::string(3000, 'x'));
    const auto tar = carpeta / ("tinda-" + version + "-linux-x86_64.tar.gz");
    EXPECT_EQ(correr("tar -C " + raiz.string() + " -czf " + tar.string() + " tinda"), 0);
    return tar;
}

// La instalación que corre: versión 0.4.2 con un archivo que la nueva ya no trae.
fs::path hacer_instalacion(const fs::path& carpeta) {
    const auto inst = carpeta / "lib" / "tinda";
    escribir(inst / "tinda", "#!/bin/sh\necho 0.4.2\n");
    fs::permissions(inst / "tinda", fs::perms::owner_all);
    escribir(inst / "tipo_paquete", "tar\n");
    escribir(inst / "viejo.txt", "de la 0.4.2");
    return inst;
}

// Lo que hay en la carpeta (rutas relativas y contenido), para ver que nada cambió.
std::map<std::string, std::string> contenido(const fs::path& carpeta) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(carpeta, ec))
        r[fs::relative(e.path(), carpeta).string()] =
            e.is_regular_file() ? leer(e.path()) : std::string("<carpeta>");
    return r;
}

TEST(ActualizadorFirmas, MinisignVerificaYCadaAlteracionSeRechaza) {
    prueba::CarpetaTemporal tmp;
    Claves claves(tmp.ruta());
    Claves otras(tmp.ruta() / "otras");
    const auto clave = leer_clave_publica(claves.pub_base64());
    ASSERT_TRUE(clave) << clave.error();
    EXPECT_EQ(claves.pub_base64().size(), 152u);
    const auto paquete = hacer_paquete(tmp.ruta(), "0.5.0");

    for (bool antigua : {false, true}) {
        const auto firma = leer_firma(claves.firmar(paquete, antigua));
        ASSERT_TRUE(firma) << firma.error();
        EXPECT_EQ(firma->prehash, !antigua);
        EXPECT_TRUE(verificar_archivo(*clave, *firma, paquete)) << antigua;
    }

    const std::string b64 = claves.firmar(paquete);
    const std::string archivo_firma = debase64(b64);
    // Cambia la línea n (0..3) del archivo de firma con f.
    const auto con_linea = [&](std::size_t n, auto f) {
        std::vector<std::string> l;
        std::stringstream s(archivo_firma);
        for (std::string x; std::getline(s, x);)
            l.push_back(x);
        l[n] = f(l[n]);
        std::string r;
        for (auto& x : l)
            r += x + "\n";
        return base64(r);
    };
    const auto voltear_bit = [](std::size_t byte) {
        return [byte](const std::string& linea) {
            auto b = debase64(linea);
            b[byte] = static_cast<char>(b[byte] ^ 1);
            return base64(b);
        };
    };
    // Misma clave de otra persona: el id de la nuestra delante de su firma.
    const auto ajena = otras.firmar(paquete);
    const auto ajena_con_nuestro_id = [&] {
        auto texto = debase64(ajena);
        std::stringstream s(texto);
        std::vector<std::string> l;
        for (std::string x; std::getline(s, x);)
            l.push_back(x);
        auto firma = debase64(l[1]);
        const auto nuestra = debase64(
            debase64(claves.pub_base64()).substr(debase64(claves.pub_base64()).find('\n') + 1, 56));
        firma.replace(2, 8, nuestra.substr(2, 8));
        l[1] = base64(firma);
        std::string r;
        for (auto& x : l)
            r += x + "\n";
        return base64(r);
    }();

    struct Caso {
        const char* que;
        std::string firma;
        const char* error;
    };
    const std::vector<Caso> casos = {
        {"firma de otra clave", ajena, "la firma es de otra clave (el id de clave no coincide)"},
        {"otra clave con nuestro id", ajena_con_nuestro_id, "la firma del paquete no es válida"},
        {"bit de la firma", con_linea(1, voltear_bit(30)), "la firma del paquete no es válida"},
        {"bit del id", con_linea(1, voltear_bit(3)),
         "la firma es de otra clave (el id de clave no coincide)"},
        {"comentario de confianza", con_linea(2, [](const std::string& l) { return l + "x"; }),
         "la firma del comentario de confianza no es válida"},
        {"bit de la firma global", con_linea(3, voltear_bit(0)),
         "la firma del comentario de confianza no es válida"},
        {"forma antigua declarada sobre una firma con resumen",
         con_linea(1,
                   [](const std::string& l) {
                       auto b = debase64(l);
                       b[1] = 'd';
                       return base64(b);
                   }),
         "la firma del paquete no es válida"},
        {"Base64 truncado", b64.substr(0, b64.size() - 7), "firma no válida: no es Base64"},
        {"Base64 cortado en un borde", b64.substr(0, 100), nullptr},
        {"vacía", "", nullptr},
    };
    for (const auto& c : casos) {
        auto firma = leer_firma(c.firma);
        Resultado<void> r =
            firma ? verificar_archivo(*clave, *firma, paquete) : fallo(firma.error());
        ASSERT_FALSE(r) << c.que;
        if (c.error) {
            EXPECT_EQ(r.error(), c.error) << c.que;
        }
    }

    // Un bit cambiado en el paquete, con las dos formas de firma.
    for (bool antigua : {false, true}) {
        const auto firma = leer_firma(claves.firmar(paquete, antigua));
        auto bytes = leer(paquete);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
        const auto alterado = tmp.ruta() / "alterado.tar.gz";
        escribir(alterado, bytes);
        EXPECT_EQ(verificar_archivo(*clave, *firma, alterado).error(),
                  "la firma del paquete no es válida");
    }
}

struct EntradaTar {
    EntradaTar(std::string n, unsigned t = AE_IFREG, std::string c = "", std::string e = "",
               std::string d = "")
        : nombre(std::move(n)), tipo(t), contenido(std::move(c)), enlace(std::move(e)),
          enlace_duro(std::move(d)) {}
    std::string nombre;
    unsigned tipo = AE_IFREG;
    std::string contenido;
    std::string enlace;      // destino de un enlace simbólico
    std::string enlace_duro; // destino de un enlace duro
};

void escribir_tar(const fs::path& ruta, const std::vector<EntradaTar>& entradas) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, ruta.c_str()), ARCHIVE_OK);
    for (const auto& e : entradas) {
        archive_entry* x = archive_entry_new();
        archive_entry_set_pathname(x, e.nombre.c_str());
        archive_entry_set_filetype(x, e.tipo);
        archive_entry_set_perm(x, e.tipo == AE_IFDIR ? 0755 : 0755);
        if (!e.enlace.empty())
            archive_entry_set_symlink(x, e.enlace.c_str());
        if (!e.enlace_duro.empty())
            archive_entry_set_hardlink(x, e.enlace_duro.c_str());
        if (e.tipo == AE_IFCHR)
            archive_entry_set_rdev(x, makedev(1, 3));
        const bool con_datos = e.tipo == AE_IFREG && e.enlace_duro.empty();
        archive_entry_set_size(x, con_datos ? static_cast<la_int64_t>(e.contenido.size()) : 0);
        archive_write_header(a, x);
        if (con_datos)
            archive_write_data(a, e.contenido.data(), e.contenido.size());
        archive_entry_free(x);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::vector<EntradaTar> paquete_bueno() {
    return {{"tinda/", AE_IFDIR},
            {"tinda/tinda", AE_IFREG, "#!/bin/sh\n"},
            {"tinda/tipo_paquete", AE_IFREG, "tar\n"}};
}

TEST(ActualizadorPaquete, LosPaquetesPeligrososSeRechazanSinTocarLaInstalacion) {
    prueba::CarpetaTemporal tmp;
    const auto fuera = tmp.ruta() / "fuera";
    struct Caso {
        const char* que;
        std::vector<EntradaTar> extra;
    };
    const std::vector<Caso> casos = {
        {"ruta absoluta", {{fuera.string(), AE_IFREG, "x"}}},
        {"..", {{"tinda/../fuera", AE_IFREG, "x"}}},
        {".. escondido", {{"tinda/sub/../../fuera", AE_IFREG, "x"}}},
        {"otra carpeta de primer nivel", {{"otra/x", AE_IFREG, "x"}}},
        {"archivo en el primer nivel", {{"suelto", AE_IFREG, "x"}}},
        {"enlace a una ruta absoluta", {{"tinda/e", AE_IFLNK, "", fuera.string()}}},
        {"enlace con ..", {{"tinda/e", AE_IFLNK, "", "../fuera"}}},
        {"enlace y escritura a través",
         {{"tinda/d", AE_IFLNK, "", "sub"},
          {"tinda/sub/", AE_IFDIR},
          {"tinda/d/x", AE_IFREG, "x"}}},
        {"enlace duro absoluto", {{"tinda/h", AE_IFREG, "", "", "/etc/hostname"}}},
        {"enlace duro fuera", {{"tinda/h", AE_IFREG, "", "", "otra/x"}}},
        {"dispositivo", {{"tinda/null", AE_IFCHR}}},
        {"tubería", {{"tinda/fifo", AE_IFIFO}}},
    };
    for (const auto& c : casos) {
        prueba::CarpetaTemporal t;
        const auto inst = hacer_instalacion(t.ruta());
        const auto antes = contenido(inst.parent_path());
        auto entradas = paquete_bueno();
        entradas.insert(entradas.end(), c.extra.begin(), c.extra.end());
        const auto tar = t.ruta() / "p.tar.gz";
        escribir_tar(tar, entradas);
        auto r = instalar_paquete(tar, inst);
        EXPECT_FALSE(r) << c.que;
        EXPECT_EQ(contenido(inst.parent_path()), antes) << c.que;
        EXPECT_FALSE(fs::exists(fs::symlink_status(fuera))) << c.que;
    }

    // Lo que no sirve para arrancar tampoco se instala.
    for (auto quitar : {"tinda/tinda", "tinda/tipo_paquete"}) {
        prueba::CarpetaTemporal t;
        const auto inst = hacer_instalacion(t.ruta());
        const auto antes = contenido(inst.parent_path());
        auto entradas = paquete_bueno();
        std::erase_if(entradas, [&](const EntradaTar& e) { return e.nombre == quitar; });
        escribir_tar(t.ruta() / "p.tar.gz", entradas);
        EXPECT_FALSE(instalar_paquete(t.ruta() / "p.tar.gz", inst)) << quitar;
        EXPECT_EQ(contenido(inst.parent_path()), antes);
    }

    // Un paquete cortado.
    {
        prueba::CarpetaTemporal t;
        const auto inst = hacer_instalacion(t.ruta());
        const auto antes = contenido(inst.parent_path());
        auto entradas = paquete_bueno();
        entradas.push_back({"tinda/grande", AE_IFREG, std::string(200000, 'g')});
        escribir_tar(t.ruta() / "p.tar.gz", entradas);
        auto bytes = leer(t.ruta() / "p.tar.gz");
        escribir(t.ruta() / "p.tar.gz", bytes.substr(0, bytes.size() / 2));
        EXPECT_FALSE(instalar_paquete(t.ruta() / "p.tar.gz", inst));
        EXPECT_EQ(contenido(inst.parent_path()), antes);
    }

    // El disco se llena al desempaquetar (límite de tamaño de archivo del proceso).
    {
        prueba::CarpetaTemporal t;
        const auto inst = hacer_instalacion(t.ruta());
        auto entradas = paquete_bueno();
        entradas.push_back({"tinda/grande", AE_IFREG, std::string(1 << 20, 'g')});
        escribir_tar(t.ruta() / "p.tar.gz", entradas);
        const auto antes = contenido(inst.parent_path());
        rlimit viejo{};
        getrlimit(RLIMIT_FSIZE, &viejo);
        auto* senal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit nuevo = viejo;
        nuevo.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &nuevo);
        auto r = instalar_paquete(t.ruta() / "p.tar.gz", inst);
        setrlimit(RLIMIT_FSIZE, &viejo);
        std::signal(SIGXFSZ, senal);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("grande"), std::string::npos) << r.error();
        EXPECT_EQ(contenido(inst.parent_path()), antes);
    }

    // Y el bueno sí, con la carpeta intercambiada entera.
    {
        prueba::CarpetaTemporal t;
        const auto inst = hacer_instalacion(t.ruta());
        std::vector<EntradaTar> entradas = {{"./", AE_IFDIR},
                                            {"./tinda/", AE_IFDIR},
                                            {"./tinda/tinda", AE_IFREG, "#!/bin/sh\n"},
                                            {"tinda/tipo_paquete", AE_IFREG, "tar\n"}};
        entradas.push_back({"tinda/sub/", AE_IFDIR});
        entradas.push_back({"tinda/sub/dato", AE_IFREG, "d"});
        entradas.push_back({"tinda/enlace", AE_IFLNK, "", "sub/dato"});
        escribir_tar(t.ruta() / "p.tar.gz", entradas);
        auto r = instalar_paquete(t.ruta() / "p.tar.gz", inst);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(leer(inst / "enlace"), "d");
        EXPECT_FALSE(fs::exists(inst / "viejo.txt"));
        EXPECT_EQ(
            std::distance(fs::directory_iterator(inst.parent_path()), fs::directory_iterator()), 1);
    }
}

class Servidor : public prueba::ServidorPython {
public:
    explicit Servidor(const fs::path& carpeta)
        : ServidorPython(TINDA_PYTHON, {TINDA_SERVIDOR_ACTUALIZADOR, carpeta.string()}) {}
};

class ElementoFalso : public plataforma::ElementoMenu {
public:
    Resultado<void> poner_texto(const std::string& t) override {
        texto = t;
        return {};
    }
    Resultado<void> poner_activo(bool a) override {
        activo = a;
        return {};
    }
    Resultado<void> poner_marcado(bool) override { return {}; }
    std::string texto;
    bool activo = false;
};

// El comentario de confianza que escribe publicar.sh.
std::string comentario(const std::string& version) {
    return "tinda " + version + " tinda-" + version + "-linux-x86_64.tar.gz";
}

// Un servidor con el paquete 0.5.0 firmado y una instalación 0.4.2 que actualizar.
struct Escena {
    prueba::CarpetaTemporal tmp;
    fs::path web = tmp.ruta() / "web";
    Claves claves{tmp.ruta()};
    fs::path paquete = hacer_paquete(web, "0.5.0");
    std::string firma = claves.firmar(paquete, false, comentario("0.5.0"));
    Servidor servidor{web};
    fs::path inst = hacer_instalacion(tmp.ruta());
    ConfigActualizador config;

    Escena() {
        config.endpoint = servidor.url("/desktop/{{target}}/latest.json");
        config.clave_publica = claves.pub_base64();
        config.version_actual = "0.4.2";
        config.carpeta_instalacion = inst;
        config.tipo_paquete = "tar";
        config.http_local = true;
        config.cliente = *red_curl::crear_cliente_http();
    }
    void manifiesto(const nlohmann::json& j) {
        escribir(web / "desktop" / "linux" / "latest.json", j.dump());
    }
    nlohmann::json normal(const std::string& version = "0.5.0") const {
        return {
            {"version", version},
            {"notes", "mejoras"},
            {"pub_date", "2026-12-01T00:00:00Z"},
            {"platforms",
             {{"linux-x86_64-tar",
               {{"url", servidor.url("/" + paquete.filename().string())}, {"signature", firma}}}}}};
    }
};

// Lo que el actualizador vuelve a leer del disco, con otra cosa en su sitio: una FIFO (open()
// se quedaba esperando para siempre), un enlace o uno mayor que el tope de la descarga. Se
// rechaza sin esperar, sin leerlo y sin tocar la instalación.
TEST(ActualizadorPaquete, LoQueReleeDelDiscoHaDeSerUnArchivoNormal) {
    prueba::CarpetaTemporal tmp;
    Claves claves(tmp.ruta() / "claves");
    const auto clave = leer_clave_publica(claves.pub_base64());
    ASSERT_TRUE(clave) << clave.error();
    const auto bueno = hacer_paquete(tmp.ruta(), "0.5.0");
    const auto firma = leer_firma(claves.firmar(bueno));
    ASSERT_TRUE(firma) << firma.error();
    ASSERT_TRUE(verificar_archivo(*clave, *firma, bueno));

    const auto fifo = tmp.ruta() / "fifo.tar.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto enlace = tmp.ruta() / "enlace.tar.gz";
    fs::create_symlink(bueno, enlace);
    const auto grande = tmp.ruta() / "grande.tar.gz";
    fs::copy_file(bueno, grande);
    fs::resize_file(grande, tamano_maximo_paquete + 1);
    const std::pair<fs::path, std::string> casos[] = {
        {fifo, "no es un archivo normal"},
        {enlace, "es un enlace simbólico"},
        {grande, "ocupa más de 536870912 bytes"},
    };
    for (const auto& [ruta, motivo] : casos) {
        const auto v = verificar_archivo(*clave, *firma, ruta);
        ASSERT_FALSE(v) << ruta;
        EXPECT_EQ(v.error(), "no se pudo abrir el paquete: " + motivo);
        prueba::CarpetaTemporal t;
        const auto inst = hacer_instalacion(t.ruta());
        const auto antes = contenido(inst.parent_path());
        const auto r = instalar_paquete(ruta, inst);
        ASSERT_FALSE(r) << ruta;
        EXPECT_EQ(r.error(), "no se pudo abrir el paquete: " + motivo);
        EXPECT_EQ(contenido(inst.parent_path()), antes) << ruta;
    }

    // La marca de la instalación: otra cosa que un archivo normal no la hace empaquetada.
    for (const auto& [preparar, motivo] :
         std::vector<std::pair<std::function<void(const fs::path&)>, std::string>>{
             {[](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
              "no es un archivo normal"},
             {[&](const fs::path& p) { fs::create_symlink(tmp.ruta() / "tar", p); },
              "es un enlace simbólico"}}) {
        prueba::CarpetaTemporal t;
        escribir(tmp.ruta() / "tar", "tar\n");
        preparar(t.ruta() / "tipo_paquete");
        prueba::CapturaRegistro cap;
        EXPECT_EQ(tipo_de_paquete(t.ruta()), std::nullopt) << motivo;
        EXPECT_EQ(cap.avisos(), std::vector<std::string>{(t.ruta() / "tipo_paquete").string() +
                                                         " dañado: " + motivo});
    }
}

TEST(ActualizadorHttp, ActualizacionCompleta) {
    Escena e;
    ASSERT_NE(e.servidor.puerto, 0);
    e.manifiesto(e.normal());
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app(entorno);
    app.estado().registrar(std::make_shared<ConfigActualizador>(e.config));
    auto elemento = std::make_shared<ElementoFalso>();
    app.estado().registrar(
        std::make_shared<plataforma::ElementoActualizar>(plataforma::ElementoActualizar{elemento}));
    // Restos de un intento anterior interrumpido: se limpian.
    escribir(e.inst.parent_path() / ".tinda.nueva-AbC123" / "tinda", "a medias");
    escribir(e.inst.parent_path() / ".tinda.descarga-AbC123", "a medias");
    prueba::CapturaRegistro cap;

    iniciar_actualizador(app, Idioma::pt);
    app.ejecutor_.ejecutar_pendientes(); // la búsqueda corre aquí, con red y disco de verdad

    EXPECT_TRUE(cap.avisos().empty()) << cap.avisos().front();
    std::vector<std::string> info;
    for (auto& l : cap.lineas())
        if (l.objetivo == "tinda_lib::actualizador")
            info.push_back(l.mensaje);
    EXPECT_EQ(info, std::vector<std::string>{"actualizador: descargando 0.5.0"});
    // La carpeta es la misma ruta, con el contenido nuevo; la vieja y los temporales no están.
    EXPECT_EQ(leer(e.inst / "tinda"), "#!/bin/sh\necho 0.5.0\n");
    EXPECT_TRUE(fs::exists(e.inst / "app.tinda.escritorio.desktop"));
    EXPECT_FALSE(fs::exists(e.inst / "viejo.txt"));
    EXPECT_EQ(access((e.inst / "tinda").c_str(), X_OK), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(e.inst.parent_path()), fs::directory_iterator()),
              1);
    // La bandeja y el aviso en portugués; ninguna búsqueda más.
    EXPECT_EQ(elemento->texto, "Reiniciar para atualizar para 0.5.0");
    EXPECT_TRUE(elemento->activo);
    ASSERT_EQ(app.avisos_falsos.publicados.size(), 1u);
    EXPECT_EQ(app.avisos_falsos.publicados[0].titulo, "Tinda 0.5.0 está pronta");
    app.reloj_.avanzar(intervalo_actualizacion * 2);
    EXPECT_EQ(app.ejecutor_.pendientes(), 0u);
}

// La búsqueda sale por el proxy que da el escritorio, con la fábrica que registra el arranque;
// un proxy que no contesta se nombra en el error, sin la clave.
TEST(ActualizadorHttp, BuscaPorElProxyDelEscritorio) {
    Escena e;
    ASSERT_NE(e.servidor.puerto, 0);
    e.manifiesto(e.normal("0.4.2"));
    const auto informe = e.tmp.ruta() / "proxy.txt";
    prueba::ServidorPython proxy(TINDA_PYTHON,
                                 {TINDA_PROXY_PRUEBA, "--escucha", "127.0.0.1:0", "--informe",
                                  informe.string(), "--puerto-en-linea"});
    ASSERT_NE(proxy.puerto, 0);
    falsa::Entorno entorno;
    falsa::AplicacionFalsa app(entorno);
    app.proxies = {"http://127.0.0.1:" + std::to_string(proxy.puerto)};
    e.config.cliente = nullptr;
    e.config.fabrica = descargas::con_salida_del_escritorio(app, red_curl::fabrica_cliente_curl());
    // En un trabajador, como la tarea: la pregunta por el proxy bloquea.
    auto buscar = [&] {
        Busqueda r = fallo("sin buscar");
        app.ejecutor_.en_trabajador([&] { r = buscar_e_instalar(e.config); });
        app.ejecutor_.ejecutar_pendientes();
        return r;
    };

    auto r = buscar();
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->has_value()) << "al día";
    EXPECT_NE(leer(informe).find(" GET " + e.servidor.url("/desktop/linux/latest.json")),
              std::string::npos)
        << leer(informe);

    app.proxies = {"http://ana:secreta@127.0.0.1:1"};
    r = buscar();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("el proxy http://127.0.0.1:1 no contesta: "), std::string::npos)
        << r.error();
    EXPECT_EQ(r.error().find("secreta"), std::string::npos) << r.error();
}

// Instalado por el gestor de paquetes: se ofrece el .deb firmado sin bajarlo (su dirección ni
// existe en el servidor) y la instalación no se toca; un manifiesto sin .deb no ofrece otro.
TEST(ActualizadorHttp, ElPaqueteDelGestorSeOfreceSinBajarlo) {
    Escena e;
    ASSERT_NE(e.servidor.puerto, 0);
    e.config.tipo_paquete = "deb";
    const std::string deb = "tinda_0.5.0_amd64.deb";
    escribir(e.tmp.ruta() / "firmado" / deb, "no se sirve");
    const auto firma_deb =
        e.claves.firmar(e.tmp.ruta() / "firmado" / deb, false, "tinda 0.5.0 " + deb);
    const auto url_deb = e.servidor.url("/no-existe/" + deb);
    const auto antes = contenido(e.inst.parent_path());

    struct Caso {
        const char* que;
        std::function<void(nlohmann::json&)> preparar;
        const char* error; // vacío: se ofrece
    };
    const std::vector<Caso> casos = {
        {"con su entrada", [](nlohmann::json&) {}, ""},
        {"sin entrada deb, con la general de arriba",
         [&](nlohmann::json& m) {
             m["platforms"].erase("linux-x86_64-deb");
             m["url"] = url_deb;
             m["signature"] = firma_deb;
         },
         "falta el campo \"url\" para linux-x86_64-deb"},
        {"firmado para otro archivo",
         [&](nlohmann::json& m) {
             m["platforms"]["linux-x86_64-deb"]["url"] = e.servidor.url("/tinda_9.deb");
         },
         "el comentario firmado es del archivo tinda_0.5.0_amd64.deb, no de tinda_9.deb"},
        {"por http a otra máquina",
         [&](nlohmann::json& m) {
             m["platforms"]["linux-x86_64-deb"]["url"] = "http://10.0.0.1/" + deb;
         },
         "la dirección del paquete no es https: "},
        // Firmados de verdad, pero fuera del servidor de actualizaciones: no se ofrecen.
        {"en otro puerto de la misma máquina",
         [&](nlohmann::json& m) {
             m["platforms"]["linux-x86_64-deb"]["url"] = "http://127.0.0.1:1/" + deb;
         },
         "la dirección del paquete no es del servidor de actualizaciones ("},
        {"con usuario",
         [&](nlohmann::json& m) {
             const auto sin_esquema = url_deb.substr(std::string("http://").size());
             m["platforms"]["linux-x86_64-deb"]["url"] =
                 "http://" + sin_esquema.substr(0, sin_esquema.find('/')) + "@localhost/" + deb;
         },
         "la dirección del paquete lleva usuario o clave: "},
        {"con consulta",
         [&](nlohmann::json& m) { m["platforms"]["linux-x86_64-deb"]["url"] = url_deb + "?a=b"; },
         "la dirección del paquete lleva consulta o fragmento: "},
        {"con fragmento",
         [&](nlohmann::json& m) { m["platforms"]["linux-x86_64-deb"]["url"] = url_deb + "#x"; },
         "la dirección del paquete lleva consulta o fragmento: "},
    };
    for (const auto& c : casos) {
        auto m = e.normal();
        m["platforms"]["linux-x86_64-deb"] = {{"url", url_deb}, {"signature", firma_deb}};
        c.preparar(m);
        e.manifiesto(m);
        falsa::Entorno entorno;
        falsa::AplicacionFalsa app(entorno);
        app.estado().registrar(std::make_shared<ConfigActualizador>(e.config));
        auto elemento = std::make_shared<ElementoFalso>();
        app.estado().registrar(std::make_shared<plataforma::ElementoActualizar>(
            plataforma::ElementoActualizar{elemento}));
        auto ofrecido = std::make_shared<bandeja::PaqueteOfrecido>();
        app.estado().registrar(ofrecido);
        prueba::CapturaRegistro cap;
        iniciar_actualizador(app, Idioma::fr);
        app.ejecutor_.ejecutar_pendientes();

        const std::string error = c.error;
        if (error.empty()) {
            EXPECT_TRUE(cap.avisos().empty()) << cap.avisos().front();
            EXPECT_EQ(cap.lineas().back().mensaje, "actualizador: disponible 0.5.0");
            EXPECT_EQ(elemento->texto, "Tinda 0.5.0 disponible");
            EXPECT_TRUE(elemento->activo);
            EXPECT_EQ(ofrecido->url(), url_deb);
            ASSERT_EQ(app.avisos_falsos.publicados.size(), 1u);
        } else {
            ASSERT_EQ(cap.avisos().size(), 1u) << c.que;
            EXPECT_EQ(cap.avisos()[0].rfind(
                          "actualizador: se sigue con la versión instalada: " + error, 0),
                      0u)
                << c.que << ": " << cap.avisos()[0];
            EXPECT_FALSE(ofrecido->url()) << c.que;
            EXPECT_TRUE(app.avisos_falsos.publicados.empty()) << c.que;
        }
        EXPECT_EQ(contenido(e.inst.parent_path()), antes) << c.que;
        // Se sigue mirando a las seis horas también tras ofrecer.
        app.reloj_.avanzar(intervalo_actualizacion);
        EXPECT_EQ(app.ejecutor_.pendientes(), 1u) << c.que;
    }
}

TEST(ActualizadorHttp, LoQueFallaNoInstalaNada) {
    Escena e;
    ASSERT_NE(e.servidor.puerto, 0);
    const auto url_paquete = e.servidor.url("/" + e.paquete.filename().string());
    Claves otras(e.tmp.ruta() / "otras");
    const auto nombre = e.paquete.filename().string();
    // Una copia del paquete con un byte cambiado, firmada la original.
    auto bytes = leer(e.paquete);
    bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x40);
    escribir(e.web / "alterado" / nombre, bytes);
    // Un paquete viejo, firmado de verdad con su versión, y el nuevo con otro nombre.
    const auto viejo = hacer_paquete(e.web, "0.4.1");
    const auto firma_vieja = e.claves.firmar(viejo, false, comentario("0.4.1"));
    escribir(e.web / "otro-nombre.tar.gz", leer(e.paquete));

    struct Caso {
        const char* que;
        std::function<void(Escena&, nlohmann::json&)> preparar;
        const char* resultado; // prefijo del error, o "al día"
    };
    const std::vector<Caso> casos = {
        {"servidor con error",
         [](Escena& s, nlohmann::json&) { s.config.endpoint = s.servidor.url("/estado/500"); },
         "el servidor respondió 500 al pedir el manifiesto"},
        {"sin novedad (204)",
         [](Escena& s, nlohmann::json&) { s.config.endpoint = s.servidor.url("/estado/204"); },
         "al día"},
        {"servidor caído",
         [](Escena& s, nlohmann::json&) { s.config.endpoint = "http://127.0.0.1:1/latest.json"; },
         "no se pudo descargar el manifiesto: "},
        {"no es JSON",
         [](Escena& s, nlohmann::json&) {
             escribir(s.web / "desktop" / "linux" / "latest.json", "<html>");
         },
         "el manifiesto no es JSON válido"},
        {"versión igual", [](Escena&, nlohmann::json& m) { m["version"] = "0.4.2"; }, "al día"},
        {"versión anterior", [](Escena&, nlohmann::json& m) { m["version"] = "0.4.1"; }, "al día"},
        {"versión previa de la misma",
         [](Escena&, nlohmann::json& m) { m["version"] = "0.4.2-rc.1"; }, "al día"},
        {"versión no semántica", [](Escena&, nlohmann::json& m) { m["version"] = "0.5"; },
         "versión no válida: 0.5"},
        {"sin firma para esta plataforma",
         [](Escena&, nlohmann::json& m) { m["platforms"]["linux-x86_64-tar"].erase("signature"); },
         "falta el campo \"signature\" para linux-x86_64-tar"},
        {"paquete 404",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["url"] = e.servidor.url("/no-existe/" + nombre);
         },
         "el servidor respondió 404 al pedir el paquete"},
        {"paquete cortado",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["url"] =
                 e.servidor.url("/cortado/" + e.paquete.filename().string());
         },
         "no se pudo descargar el paquete: "},
        {"paquete alterado",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["url"] = e.servidor.url("/alterado/" + nombre);
         },
         "la firma del paquete no es válida"},
        {"comentario firmado sin versión ni archivo",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["signature"] =
                 e.claves.firmar(e.paquete, false, "firmado para pruebas");
         },
         "el comentario firmado no nombra la versión y el archivo del paquete"},
        {"paquete viejo servido como versión nueva",
         [&](Escena&, nlohmann::json& m) {
             m["version"] = "99.0.0";
             m["platforms"]["linux-x86_64-tar"] = {
                 {"url", e.servidor.url("/" + viejo.filename().string())},
                 {"signature", firma_vieja}};
         },
         "el comentario firmado es de la versión 0.4.1, no de la 99.0.0 del manifiesto"},
        {"el paquete firmado con otro nombre",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["url"] = e.servidor.url("/otro-nombre.tar.gz");
         },
         "el comentario firmado es del archivo tinda-0.5.0-linux-x86_64.tar.gz, no de "
         "otro-nombre.tar.gz"},
        {"manifiesto anidado sin fin",
         [](Escena& s, nlohmann::json&) {
             escribir(s.web / "desktop" / "linux" / "latest.json",
                      R"({"version":"0.5.0","platforms":)" + std::string(500000, '[') +
                          std::string(500000, ']') + "}");
         },
         "el manifiesto está anidado en exceso"},
        {"firmado por otra clave",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["signature"] = otras.firmar(e.paquete);
         },
         "la firma es de otra clave"},
        {"firma truncada",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["signature"] = e.firma.substr(0, 50);
         },
         "firma no válida: "},
        {"paquete por http a otra máquina",
         [&](Escena&, nlohmann::json& m) {
             m["platforms"]["linux-x86_64-tar"]["url"] = "http://10.0.0.1/p.tar.gz";
         },
         "la dirección del paquete no es https: "},
        {"instalación donde no se puede escribir",
         [&](Escena& s, nlohmann::json&) {
             // /proc no deja crear nada a nadie, tampoco a root.
             s.config.carpeta_instalacion = fs::path("/proc/1/tinda");
         },
         "no se puede escribir junto a la instalación (/proc/1)"},
    };
    const auto antes = contenido(e.inst.parent_path());
    const auto config = e.config;
    for (const auto& c : casos) {
        e.config = config;
        auto m = e.normal();
        c.preparar(e, m);
        if (std::string(c.que) != "no es JSON" &&
            std::string(c.que) != "manifiesto anidado sin fin")
            e.manifiesto(m);
        prueba::CapturaRegistro cap;
        falsa::Entorno entorno;
        falsa::AplicacionFalsa app(entorno);
        app.estado().registrar(std::make_shared<ConfigActualizador>(e.config));
        iniciar_actualizador(app, Idioma::es);
        app.ejecutor_.ejecutar_pendientes();
        const std::string esperado = c.resultado;
        if (esperado == "al día") {
            EXPECT_TRUE(cap.avisos().empty()) << c.que;
            ASSERT_FALSE(cap.lineas().empty());
            EXPECT_EQ(cap.lineas().back().mensaje, "actualizador: al día") << c.que;
        } else {
            ASSERT_EQ(cap.avisos().size(), 1u) << c.que;
            const std::string prefijo = "actualizador: se sigue con la versión instalada: ";
            EXPECT_EQ(cap.avisos()[0].rfind(prefijo + esperado, 0), 0u)
                << c.que << ": " << cap.avisos()[0];
        }
        EXPECT_EQ(contenido(e.inst.parent_path()), antes) << c.que;
        EXPECT_TRUE(app.avisos_falsos.publicados.empty()) << c.que;
        // La siguiente búsqueda queda a seis horas.
        EXPECT_EQ(app.ejecutor_.pendientes(), 0u);
        app.reloj_.avanzar(intervalo_actualizacion);
        EXPECT_EQ(app.ejecutor_.pendientes(), 1u) << c.que;
    }
}

class ReceptorCuenta : public plataforma::ReceptorHttp {
public:
    bool cabecera(long, std::optional<std::uint64_t>) override { return true; }
    bool datos(const char*, std::size_t largo) override {
        bytes += largo;
        return true;
    }
    bool parar() override { return false; }
    std::size_t bytes = 0;
};

// Los límites del cliente contra un servidor de verdad: uno que manda de más (con la longitud
// anunciada o sin ella) y uno que gotea.
TEST(ActualizadorHttp, ElClienteCortaLoDemasiadoGrandeYLoQueGotea) {
    prueba::CarpetaTemporal tmp;
    escribir(tmp.ruta() / "web" / "grande", std::string(300000, 'x'));
    Servidor servidor(tmp.ruta() / "web");
    ASSERT_NE(servidor.puerto, 0);
    plataforma::OpcionesHttp o;
    o.tamano_maximo = 100000;
    auto cliente = red_curl::crear_cliente_http(o);
    ASSERT_TRUE(cliente) << cliente.error();
    {
        ReceptorCuenta r;
        const auto fin = (*cliente)->obtener(servidor.url("/grande"), r);
        EXPECT_NE(fin.fin, plataforma::FinHttp::Terminada);
        EXPECT_EQ(r.bytes, 0u) << "la longitud anunciada ya pasa del tope";
    }
    {
        ReceptorCuenta r;
        const auto fin = (*cliente)->obtener(servidor.url("/sin-longitud/grande"), r);
        EXPECT_EQ(fin.fin, plataforma::FinHttp::Cortada);
        EXPECT_EQ(fin.error, "la respuesta pasa de 100000 bytes");
        EXPECT_LE(r.bytes, 100000u);
    }
    o.tamano_maximo = 300000;
    cliente = red_curl::crear_cliente_http(o);
    for (const char* ruta : {"/grande", "/sin-longitud/grande"}) {
        ReceptorCuenta r;
        EXPECT_EQ((*cliente)->obtener(servidor.url(ruta), r).fin, plataforma::FinHttp::Terminada);
        EXPECT_EQ(r.bytes, 300000u);
    }
    // Por debajo de 1000 B/s durante un segundo: se abandona (sin límite esperaría siempre).
    plataforma::OpcionesHttp lenta;
    lenta.velocidad_minima = plataforma::OpcionesHttp::VelocidadMinima{1000, 1};
    cliente = red_curl::crear_cliente_http(lenta);
    ReceptorCuenta r;
    const auto fin = (*cliente)->obtener(servidor.url("/goteo"), r);
    EXPECT_EQ(fin.fin, plataforma::FinHttp::Cortada) << fin.error;
    EXPECT_FALSE(fin.error.empty());
    // El actualizador pone los suyos.
    const auto propias = opciones_cliente(false);
    EXPECT_TRUE(propias.solo_https);
    EXPECT_EQ(propias.tamano_maximo, 512ull << 20);
    ASSERT_TRUE(propias.velocidad_minima);
    EXPECT_EQ(propias.velocidad_minima->bytes_por_segundo, 1024);
    EXPECT_EQ(propias.velocidad_minima->segundos, 60);
}

} // namespace
} // namespace tinda::actualizador
