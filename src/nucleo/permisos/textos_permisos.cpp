/*
 * Builds the visible texts about permissions from constant tables with one row per phrase and one
 * column per language. The helper de picks the column; pregunta_permiso and senal_captura then
 * fill the {n} placeholder with the requesting origin or with the list of devices in use.
 * GestorPermisos passes the results to the application as dialogs and titles. No state is kept, so
 * a language change just needs a different argument.
 */
#include "nucleo/permisos/textos_permisos.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "nucleo/comun/identidad.hpp"
#include "nucleo/comun/texto.hpp"

namespace tinda::permisos {

using plataforma::TipoPermiso;

namespace {

// Cinco textos por fila, en el orden de Idioma (es, en, pt, fr, de).
using Fila = std::array<std::string_view, 5>;

// A row with fewer than five texts still compiles and leaves the remaining ones empty, so a
// missing translation would show up as a blank title rather than as an error.
constexpr Fila titulo_microfono = {"¿Permitir el micrófono?", "Allow the microphone?",
                                   "Permitir o microfone?", "Autoriser le micro ?",
                                   "Mikrofon erlauben?"};
constexpr Fila titulo_camara = {"¿Permitir la cámara?", "Allow the camera?", "Permitir a câmera?",
                                "Autoriser la caméra ?", "Kamera erlauben?"};
constexpr Fila titulo_ambos = {
    "¿Permitir el micrófono y la cámara?", "Allow the microphone and camera?",
    "Permitir o microfone e a câmera?", "Autoriser le micro et la caméra ?",
    "Mikrofon und Kamera erlauben?"};
constexpr Fila titulo_pantalla = {"¿Compartir la pantalla?", "Share your screen?",
                                  "Compartilhar a tela?", "Partager l'écran ?",
                                  "Bildschirm teilen?"};

// Each translation must keep the {n} mark, which pregunta_permiso replaces with the origin;
// without it the sentence would not say who is asking.
constexpr Fila pide_microfono = {"{n} quiere usar tu micrófono.",
                                 "{n} wants to use your microphone.",
                                 "{n} quer usar o seu microfone.", "{n} veut utiliser votre micro.",
                                 "{n} möchte dein Mikrofon verwenden."};
constexpr Fila pide_camara = {"{n} quiere usar tu cámara.", "{n} wants to use your camera.",
                              "{n} quer usar a sua câmera.", "{n} veut utiliser votre caméra.",
                              "{n} möchte deine Kamera verwenden."};
constexpr Fila pide_ambos = {"{n} quiere usar tu micrófono y tu cámara.",
                             "{n} wants to use your microphone and camera.",
                             "{n} quer usar o seu microfone e a sua câmera.",
                             "{n} veut utiliser votre micro et votre caméra.",
                             "{n} möchte dein Mikrofon und deine Kamera verwenden."};
constexpr Fila pide_pantalla = {"{n} quiere ver tu pantalla.", "{n} wants to see your screen.",
                                "{n} quer ver a sua tela.", "{n} veut voir votre écran.",
                                "{n} möchte deinen Bildschirm sehen."};
// Used for the screen alone, where allowing is not the last step: the desktop's own selector comes
// next.
constexpr Fila detalle_pantalla = {
    "Después eliges en el escritorio qué pantalla o ventana se comparte.",
    "Next, your desktop lets you choose which screen or window to share.",
    "Depois você escolhe na área de trabalho qual tela ou janela compartilhar.",
    "Ensuite, le bureau vous laisse choisir l'écran ou la fenêtre à partager.",
    "Danach wählst du auf dem Desktop, welcher Bildschirm oder welches Fenster geteilt wird."};

constexpr Fila permitir = {"Permitir", "Allow", "Permitir", "Autoriser", "Erlauben"};
// Takes the place of "Permitir" on the button when the request is for the screen.
constexpr Fila compartir = {"Compartir", "Share", "Compartilhar", "Partager", "Teilen"};
constexpr Fila denegar = {"No permitir", "Don't Allow", "Não permitir", "Refuser",
                          "Nicht erlauben"};
constexpr Fila recordar = {"Recordar para este sitio", "Remember for this site",
                           "Lembrar para este site", "Se souvenir pour ce site",
                           "Für diese Website merken"};

// Here {n} stands for the list of devices already joined with commas, not for an origin.
constexpr Fila en_uso = {"En uso: {n}", "In use: {n}", "Em uso: {n}",
                         "En cours d'utilisation : {n}", "In Verwendung: {n}"};
// Written to read well inside a list, in lower case except in German, where nouns take a capital.
constexpr Fila microfono = {"micrófono", "microphone", "microfone", "micro", "Mikrofon"};
constexpr Fila camara = {"cámara", "camera", "câmera", "caméra", "Kamera"};
constexpr Fila pantalla = {"pantalla", "screen", "tela", "écran", "Bildschirm"};

constexpr Fila olvidar = {"Olvidar permisos de micrófono y cámara",
                          "Forget Microphone and Camera Permissions",
                          "Esquecer permissões de microfone e câmera",
                          "Oublier les autorisations du micro et de la caméra",
                          "Mikrofon- und Kameraberechtigungen vergessen"};

// Uses the numeric value of the language as the column, so Idioma must run from 0 to 4 in the
// order of the rows: value 1 gives English. The index is not checked, and a sixth language needs a
// sixth text in each row.
std::string de(const Fila& fila, Idioma idioma) {
    return std::string(fila[static_cast<std::size_t>(idioma)]);
}

} // namespace

// Fills in the texts common to all types first and lets the switch replace what differs, so the
// screen case must come after the general button and checkbox texts.
plataforma::PreguntaPermiso pregunta_permiso(Idioma idioma, TipoPermiso tipo,
                                             const std::string& origen) {
    plataforma::PreguntaPermiso p;
    p.permitir = de(permitir, idioma);
    p.denegar = de(denegar, idioma);
    p.recordar = de(recordar, idioma);
    // The microphone rows are the starting value and serve TipoPermiso::Microfono through the
    // default label. Any other type would get them too, but decidir_permiso lets just the four
    // capture types reach a question.
    const Fila* titulo = &titulo_microfono;
    const Fila* pide = &pide_microfono;
    switch (tipo) {
    case TipoPermiso::Camara:
        titulo = &titulo_camara;
        pide = &pide_camara;
        break;
    case TipoPermiso::MicrofonoYCamara:
        titulo = &titulo_ambos;
        pide = &pide_ambos;
        break;
    case TipoPermiso::Pantalla:
        titulo = &titulo_pantalla;
        pide = &pide_pantalla;
        p.detalle = de(detalle_pantalla, idioma);
        p.permitir = de(compartir, idioma);
        p.recordar.clear(); // cada vez se pregunta
        break;
    default:
        break;
    }
    p.titulo = de(*titulo, idioma);
    // The origin appears in both the window title and the sentence. For the microphone in Spanish
    // and an origin O, the results are "¿Permitir el micrófono? (O)" and "O quiere usar tu
    // micrófono."
    p.titulo_ventana = p.titulo + " (" + origen + ")";
    p.texto = sustituir(de(*pide, idioma), "n", origen);
    return p;
}

// The order is fixed as microphone, camera, screen, whichever started first. Microphone and screen
// in English give "● In use: microphone, screen". The three flags are plain bools, so swapping
// them in a call compiles and names the wrong device.
std::string senal_captura(Idioma idioma, bool mic, bool cam, bool pan) {
    std::vector<std::string> que;
    if (mic)
        que.push_back(de(microfono, idioma));
    if (cam)
        que.push_back(de(camara, idioma));
    if (pan)
        que.push_back(de(pantalla, idioma));
    // Returning nothing, not even the dot, lets the caller use the result directly to clear a
    // title.
    if (que.empty())
        return {};
    std::string lista;
    // The separator goes before each name except the first, so a single device has no stray comma.
    for (const auto& q : que)
        lista += (lista.empty() ? "" : ", ") + q;
    return "● " + sustituir(de(en_uso, idioma), "n", lista);
}

std::string texto_olvidar_permisos(Idioma idioma) {
    return de(olvidar, idioma);
}

} // namespace tinda::permisos
