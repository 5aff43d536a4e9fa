#pragma once

// Un cliente HTTP sin red: cada URL tiene su guion (cabecera, trozos, cómo acaba, y lo que pasa
// entre medias), y el cliente apunta lo que se le pide.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nucleo/comun/resultado.hpp"
#include "nucleo/plataforma/cliente_http.hpp"

namespace tinda::prueba {

struct Guion {
    Guion(long e = 200, std::optional<std::uint64_t> l = std::nullopt,
          std::vector<std::string> t = {}, plataforma::FinHttp f = plataforma::FinHttp::Terminada,
          std::string err = "")
        : estado(e), longitud(l), trozos(std::move(t)), fin(f), error(std::move(err)) {}
    long estado = 200;
    std::optional<std::uint64_t> longitud;
    std::vector<std::string> trozos;
    // SinRespuesta acaba antes de la cabecera; lo demás, tras el último trozo.
    plataforma::FinHttp fin = plataforma::FinHttp::Terminada;
    std::string error;
    std::function<void()> antes_de_la_cabecera; // lo que pasa mientras se espera respuesta
    std::function<void()> antes_del_cuerpo;     // lo que pasa mientras llega la respuesta
};

// Un receptor que lo acepta todo y nunca para.
class ReceptorNulo : public plataforma::ReceptorHttp {
public:
    bool cabecera(long, std::optional<std::uint64_t>) override { return true; }
    bool datos(const char*, std::size_t) override { return true; }
    bool parar() override { return false; }
};

// Si el receptor pide parar (antes de la cabecera, o rechazando la cabecera o un trozo), acaba
// ahí en Parada.
class ClienteGuionado : public plataforma::ClienteHttp {
public:
    plataforma::ResultadoHttp obtener(const std::string& url,
                                      plataforma::ReceptorHttp& r) override {
        using plataforma::FinHttp;
        std::optional<Guion> guion;
        {
            std::lock_guard<std::mutex> l(mutex_);
            pedidas.push_back(url);
            auto it = guiones.find(url);
            if (it != guiones.end())
                guion = it->second;
            else
                guion = por_defecto;
        }
        if (!guion)
            return {FinHttp::SinRespuesta, "Couldn't connect to server"};
        const auto& g = *guion;
        if (g.fin == FinHttp::SinRespuesta)
            return {g.fin, g.error};
        if (r.parar())
            return {FinHttp::Parada, ""};
        if (g.antes_de_la_cabecera)
            g.antes_de_la_cabecera();
        if (!r.cabecera(g.estado, g.longitud))
            return {FinHttp::Parada, ""};
        if (g.antes_del_cuerpo)
            g.antes_del_cuerpo();
        for (const auto& t : g.trozos)
            if (!r.datos(t.data(), t.size()))
                return {FinHttp::Parada, ""};
        return {g.fin, g.error};
    }

    // Por URL exacta. Las demás siguen por_defecto; sin él, no hay conexión.
    std::map<std::string, Guion> guiones;
    std::optional<Guion> por_defecto;
    // Las URL pedidas, en orden. Se leen con los trabajadores quietos.
    std::vector<std::string> pedidas;

private:
    std::mutex mutex_;
};

using FabricaClienteHttp = std::function<Resultado<std::shared_ptr<plataforma::ClienteHttp>>(
    const plataforma::OpcionesHttp&)>;

// Una fábrica que da siempre el mismo cliente, o el error que se le diga, y apunta las opciones
// con que se le pide uno. La función que da fabrica() no debe vivir más que ella.
struct FabricaGuionada {
    std::shared_ptr<ClienteGuionado> cliente = std::make_shared<ClienteGuionado>();
    std::optional<std::string> error;
    std::vector<plataforma::OpcionesHttp> pedidas;

    FabricaClienteHttp fabrica() {
        return [this](const plataforma::OpcionesHttp& o)
                   -> Resultado<std::shared_ptr<plataforma::ClienteHttp>> {
            pedidas.push_back(o);
            if (error)
                return fallo(*error);
            return cliente;
        };
    }
};

} // namespace tinda::prueba
