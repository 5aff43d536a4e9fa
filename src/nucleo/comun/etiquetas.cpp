/*
 * Holds the application's own texts in five languages and picks the language from a system code.
 * There are two catalogues: menu labels, searched by key in one table per language, and positional
 * texts, indexed directly by TextoPosicional and Idioma. Both take their language index from
 * indice, so the numeric values of Idioma must match the order of the tables and of the columns.
 * The data is constant, so lookups share no mutable state. Only etiqueta fills in the brand; texto
 * returns its placeholders untouched.
 */
#include "nucleo/comun/etiquetas.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "nucleo/comun/texto.hpp"

namespace tinda {

namespace {

// A new language needs more than this number: a menu table, its pointer in tablas, a column in
// posicionales, a value in Idioma and a branch in idioma_de_codigo.
constexpr std::size_t num_idiomas = 5;

// This table is also the fallback for keys not found in another language, so a new key belongs
// here first. The size is fixed at 36: an extra row does not compile, but a missing one leaves an
// empty row at the end without any error. Placeholders in braces must be kept exactly as written,
// since they are replaced by name.
constexpr std::array<FilaEtiqueta, 36> tabla_es{{
    {"acerca", "Acerca de {marca}"},
    {"configuracion", "Configuración…"},
    {"ocultar", "Ocultar {marca}"},
    {"ocultar_otros", "Ocultar otros"},
    {"mostrar_todo", "Mostrar todo"},
    {"salir", "Salir de {marca}"},
    {"nuevo_mensaje", "Nuevo mensaje"},
    {"archivo", "Archivo"},
    {"cerrar_ventana", "Cerrar ventana"},
    {"edicion", "Edición"},
    {"deshacer", "Deshacer"},
    {"rehacer", "Rehacer"},
    {"cortar", "Cortar"},
    {"copiar", "Copiar"},
    {"pegar", "Pegar"},
    {"seleccionar_todo", "Seleccionar todo"},
    {"buscar", "Buscar"},
    {"ver", "Ver"},
    {"recargar", "Recargar"},
    {"acercar", "Acercar"},
    {"alejar", "Alejar"},
    {"tamano_real", "Tamaño real"},
    {"pantalla_completa", "Pantalla completa"},
    {"ir", "Ir"},
    {"atras", "Atrás"},
    {"adelante", "Adelante"},
    {"conversacion_anterior", "Conversación anterior"},
    {"conversacion_siguiente", "Conversación siguiente"},
    {"no_leida_siguiente", "Siguiente conversación sin leer"},
    {"organizacion", "Organización {n}"},
    {"ventana", "Ventana"},
    {"minimizar", "Minimizar"},
    {"zoom", "Zoom"},
    {"traer_frente", "Traer todo al frente"},
    {"ayuda", "Ayuda"},
    {"atajos", "Atajos de teclado"},
}};

// Keys are the same as in the Spanish table and in the same order, because tabla_etiquetas exposes
// the rows as they stand and a caller may walk them in sequence. The keys stay in Spanish in every
// table; only the second column is translated.
constexpr std::array<FilaEtiqueta, 36> tabla_en{{
    {"acerca", "About {marca}"},
    {"configuracion", "Settings…"},
    {"ocultar", "Hide {marca}"},
    {"ocultar_otros", "Hide Others"},
    {"mostrar_todo", "Show All"},
    {"salir", "Quit {marca}"},
    {"nuevo_mensaje", "New Message"},
    {"archivo", "File"},
    {"cerrar_ventana", "Close Window"},
    {"edicion", "Edit"},
    {"deshacer", "Undo"},
    {"rehacer", "Redo"},
    {"cortar", "Cut"},
    {"copiar", "Copy"},
    {"pegar", "Paste"},
    {"seleccionar_todo", "Select All"},
    {"buscar", "Search"},
    {"ver", "View"},
    {"recargar", "Reload"},
    {"acercar", "Zoom In"},
    {"alejar", "Zoom Out"},
    {"tamano_real", "Actual Size"},
    {"pantalla_completa", "Enter Full Screen"},
    {"ir", "Go"},
    {"atras", "Back"},
    {"adelante", "Forward"},
    {"conversacion_anterior", "Previous Conversation"},
    {"conversacion_siguiente", "Next Conversation"},
    {"no_leida_siguiente", "Next Unread Conversation"},
    {"organizacion", "Organization {n}"},
    {"ventana", "Window"},
    {"minimizar", "Minimize"},
    {"zoom", "Zoom"},
    {"traer_frente", "Bring All to Front"},
    {"ayuda", "Help"},
    {"atajos", "Keyboard Shortcuts"},
}};

// The article before the brand is part of the text ("Sobre o {marca}", "Sair do {marca}"), so the
// brand is passed without one.
constexpr std::array<FilaEtiqueta, 36> tabla_pt{{
    {"acerca", "Sobre o {marca}"},
    {"configuracion", "Configurações…"},
    {"ocultar", "Ocultar {marca}"},
    {"ocultar_otros", "Ocultar Outros"},
    {"mostrar_todo", "Mostrar Tudo"},
    {"salir", "Sair do {marca}"},
    {"nuevo_mensaje", "Nova Mensagem"},
    {"archivo", "Arquivo"},
    {"cerrar_ventana", "Fechar Janela"},
    {"edicion", "Editar"},
    {"deshacer", "Desfazer"},
    {"rehacer", "Refazer"},
    {"cortar", "Recortar"},
    {"copiar", "Copiar"},
    {"pegar", "Colar"},
    {"seleccionar_todo", "Selecionar Tudo"},
    {"buscar", "Pesquisar"},
    {"ver", "Visualizar"},
    {"recargar", "Recarregar"},
    {"acercar", "Ampliar"},
    {"alejar", "Reduzir"},
    {"tamano_real", "Tamanho Real"},
    {"pantalla_completa", "Tela Cheia"},
    {"ir", "Ir"},
    {"atras", "Voltar"},
    {"adelante", "Avançar"},
    {"conversacion_anterior", "Conversa Anterior"},
    {"conversacion_siguiente", "Próxima Conversa"},
    {"no_leida_siguiente", "Próxima Conversa Não Lida"},
    {"organizacion", "Organização {n}"},
    {"ventana", "Janela"},
    {"minimizar", "Minimizar"},
    {"zoom", "Zoom"},
    {"traer_frente", "Trazer Tudo para a Frente"},
    {"ayuda", "Ajuda"},
    {"atajos", "Atalhos de Teclado"},
}};

// Accented letters take more than one byte in UTF-8, so the size of these texts is not their
// number of visible characters.
constexpr std::array<FilaEtiqueta, 36> tabla_fr{{
    {"acerca", "À propos de {marca}"},
    {"configuracion", "Paramètres…"},
    {"ocultar", "Masquer {marca}"},
    {"ocultar_otros", "Masquer les autres"},
    {"mostrar_todo", "Tout afficher"},
    {"salir", "Quitter {marca}"},
    {"nuevo_mensaje", "Nouveau message"},
    {"archivo", "Fichier"},
    {"cerrar_ventana", "Fermer la fenêtre"},
    {"edicion", "Édition"},
    {"deshacer", "Annuler"},
    {"rehacer", "Rétablir"},
    {"cortar", "Couper"},
    {"copiar", "Copier"},
    {"pegar", "Coller"},
    {"seleccionar_todo", "Tout sélectionner"},
    {"buscar", "Rechercher"},
    {"ver", "Présentation"},
    {"recargar", "Recharger"},
    {"acercar", "Zoom avant"},
    {"alejar", "Zoom arrière"},
    {"tamano_real", "Taille réelle"},
    {"pantalla_completa", "Plein écran"},
    {"ir", "Aller"},
    {"atras", "Précédent"},
    {"adelante", "Suivant"},
    {"conversacion_anterior", "Conversation précédente"},
    {"conversacion_siguiente", "Conversation suivante"},
    {"no_leida_siguiente", "Conversation non lue suivante"},
    {"organizacion", "Organisation {n}"},
    {"ventana", "Fenêtre"},
    {"minimizar", "Réduire"},
    {"zoom", "Réduire/agrandir"},
    {"traer_frente", "Tout ramener au premier plan"},
    {"ayuda", "Aide"},
    {"atajos", "Raccourcis clavier"},
}};

// Here the brand can open the phrase, as in "{marca} beenden", where Spanish puts it last. That is
// why labels carry a placeholder instead of having the brand appended to a fixed prefix.
constexpr std::array<FilaEtiqueta, 36> tabla_de{{
    {"acerca", "Über {marca}"},
    {"configuracion", "Einstellungen …"},
    {"ocultar", "{marca} ausblenden"},
    {"ocultar_otros", "Andere ausblenden"},
    {"mostrar_todo", "Alle einblenden"},
    {"salir", "{marca} beenden"},
    {"nuevo_mensaje", "Neue Nachricht"},
    {"archivo", "Ablage"},
    {"cerrar_ventana", "Fenster schließen"},
    {"edicion", "Bearbeiten"},
    {"deshacer", "Widerrufen"},
    {"rehacer", "Wiederholen"},
    {"cortar", "Ausschneiden"},
    {"copiar", "Kopieren"},
    {"pegar", "Einsetzen"},
    {"seleccionar_todo", "Alles auswählen"},
    {"buscar", "Suchen"},
    {"ver", "Darstellung"},
    {"recargar", "Neu laden"},
    {"acercar", "Vergrößern"},
    {"alejar", "Verkleinern"},
    {"tamano_real", "Originalgröße"},
    {"pantalla_completa", "Vollbild"},
    {"ir", "Gehe zu"},
    {"atras", "Zurück"},
    {"adelante", "Vorwärts"},
    {"conversacion_anterior", "Vorherige Unterhaltung"},
    {"conversacion_siguiente", "Nächste Unterhaltung"},
    {"no_leida_siguiente", "Nächste ungelesene Unterhaltung"},
    {"organizacion", "Organisation {n}"},
    {"ventana", "Fenster"},
    {"minimizar", "Minimieren"},
    {"zoom", "Zoomen"},
    {"traer_frente", "Alle nach vorne bringen"},
    {"ayuda", "Hilfe"},
    {"atajos", "Tastenkürzel"},
}};

// Filas en el orden de TextoPosicional, columnas en el de Idioma.
constexpr std::array<std::array<std::string_view, 5>, 13> posicionales{{
    // bandeja_abrir
    {"Abrir {marca}", "Open {marca}", "Abrir {marca}", "Ouvrir {marca}", "{marca} öffnen"},
    // bandeja_al_iniciar
    {"Abrir al iniciar sesión", "Open at login", "Abrir ao iniciar sessão",
     "Ouvrir à l'ouverture de session", "Beim Anmelden öffnen"},
    // bandeja_salir
    {"Salir de {marca}", "Quit {marca}", "Sair do {marca}", "Quitter {marca}", "{marca} beenden"},
    // bandeja_al_dia
    {"{marca} {v} está al día", "{marca} {v} is up to date", "{marca} {v} está atualizado",
     "{marca} {v} est à jour", "{marca} {v} ist aktuell"},
    // actualizacion_reiniciar
    {"Reiniciar para actualizar a {v}", "Restart to update to {v}",
     "Reiniciar para atualizar para {v}", "Redémarrer pour passer à {v}", "Neu starten für {v}"},
    // actualizacion_lista_titulo
    {"{marca} {v} está lista", "{marca} {v} is ready", "{marca} {v} está pronta",
     "{marca} {v} est prête", "{marca} {v} ist bereit"},
    // actualizacion_lista_cuerpo
    {"Reinicia {marca} desde la barra de menús para usarla.",
     "Restart {marca} from the menu bar to use it.",
     "Reinicie o {marca} pela barra de menus para usá-la.",
     "Redémarrez {marca} depuis la barre des menus pour l'utiliser.",
     "Starte {marca} über die Menüleiste neu, um sie zu nutzen."},
    // descarga_guardada_titulo
    {"Descargado", "Downloaded", "Transferido", "Téléchargé", "Heruntergeladen"},
    // descarga_fallida_titulo
    {"La descarga falló", "Download failed", "A transferência falhou", "Le téléchargement a échoué",
     "Download fehlgeschlagen"},
    // descarga_fallida_cuerpo
    {"No se pudo guardar {n}. Inténtalo de nuevo.", "{n} couldn't be saved. Try again.",
     "Não foi possível salvar {n}. Tente de novo.", "Impossible d'enregistrer {n}. Réessayez.",
     "{n} konnte nicht gespeichert werden. Versuche es erneut."},
    // ventana_maximizar: el botón de la barra propia; el menú de ventana dice "zoom"
    {"Maximizar", "Maximize", "Maximizar", "Maximiser", "Maximieren"},
    // actualizacion_disponible: la instala el gestor de paquetes, no nosotros
    {"{marca} {v} disponible", "{marca} {v} available", "{marca} {v} disponível",
     "{marca} {v} disponible", "{marca} {v} verfügbar"},
    // actualizacion_disponible_cuerpo
    {"Descárgala desde el icono de {marca} en la bandeja.",
     "Download it from the {marca} icon in the tray.", "Baixe-a pelo ícone do {marca} na bandeja.",
     "Téléchargez-la depuis l'icône de {marca} dans la zone de notification.",
     "Lade sie über das {marca}-Symbol im Infobereich herunter."},
}};

// The order must be that of Idioma: es 0, en 1, pt 2, fr 3, de 4. Raising num_idiomas without
// adding a pointer would leave a null one here, which tabla_etiquetas and etiqueta would
// dereference.
constexpr std::array<const std::array<FilaEtiqueta, 36>*, num_idiomas> tablas{
    &tabla_es, &tabla_en, &tabla_pt, &tabla_fr, &tabla_de};

// El idioma llega como byte desde otros módulos: un valor fuera de rango cuenta como es.
std::size_t indice(Idioma idioma) {
    const auto i = static_cast<std::size_t>(idioma);
    // Keeps every later table access in bounds: 4 stays 4 (de), while 5 or 200 becomes 0 (es).
    return i < num_idiomas ? i : 0;
}

// Compares keys exactly, case included, from the first row on; 36 rows are few enough for a linear
// search. The pointer refers to the constant table, so it stays valid for the whole run, and null
// means the key is not there.
const FilaEtiqueta* buscar_fila(const std::array<FilaEtiqueta, 36>& tabla, std::string_view clave) {
    for (const auto& fila : tabla) {
        if (fila.clave == clave)
            return &fila;
    }
    return nullptr;
}

// Accepts both the hyphen of language tags such as "pt-BR" and the underscore of POSIX locales
// such as "fr_CA".
bool es_separador(char c) {
    return c == '-' || c == '_';
}

} // namespace

std::span<const FilaEtiqueta> tabla_etiquetas(Idioma idioma) {
    // The span refers to static data, so the caller can keep it without copying the rows.
    return *tablas[indice(idioma)];
}

std::string etiqueta(Idioma idioma, std::string_view clave, std::string_view marca) {
    const FilaEtiqueta* fila = buscar_fila(*tablas[indice(idioma)], clave);
    // This second search matters only if a table lacks a key that the Spanish one has; for Spanish
    // itself it repeats the same failed search.
    if (fila == nullptr)
        fila = buscar_fila(tabla_es, clave);
    // An unknown key becomes its own label: "foo" gives "foo" rather than an empty menu entry. The
    // copy is needed because the table's text is constant and the substitution works on a string.
    std::string resultado(fila != nullptr ? fila->texto : clave);
    // Only the brand is filled in here, so "Organización {n}" still carries its {n} for the caller
    // to replace.
    return sustituir(std::move(resultado), "marca", marca);
}

std::string texto(TextoPosicional cual, Idioma idioma) {
    const auto i = static_cast<std::size_t>(cual);
    // A value beyond the last row gives an empty string instead of reading outside the array. The
    // rows follow the order of TextoPosicional, so a new enumerator needs its row at the same
    // position, or later texts would shift.
    if (i >= posicionales.size())
        return {};
    return std::string(posicionales[i][indice(idioma)]);
}

Idioma idioma_de_codigo(std::string_view preferido) {
    std::size_t fin = 0;
    // Measures the part before the first separator, or the whole text if there is none: "pt-BR"
    // and "en" give 2, "eng" gives 3 and an empty text gives 0.
    while (fin < preferido.size() && !es_separador(preferido[fin]))
        ++fin;
    // Only two-letter codes are recognised, so "eng" falls back to Spanish instead of being cut
    // down to "en". Past this point, taking two characters is within bounds.
    if (fin != 2)
        return Idioma::es;
    std::string codigo(preferido.substr(0, 2));
    // Lowercases only ASCII letters by hand, so the result does not depend on the process locale:
    // "EN" becomes "en".
    for (char& c : codigo) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (codigo == "en")
        return Idioma::en;
    if (codigo == "pt")
        return Idioma::pt;
    if (codigo == "fr")
        return Idioma::fr;
    if (codigo == "de")
        return Idioma::de;
    // Reached by "es" itself as well as by any two-character code without a translation, such as
    // "it".
    return Idioma::es;
}

Idioma idioma_de_preferidos(const std::vector<std::string>& preferidos) {
    // Only the first preference counts: with "it" followed by "en" the result is Spanish, not
    // English. The emptiness check must come first because front() on an empty vector is
    // undefined.
    return preferidos.empty() ? Idioma::es : idioma_de_codigo(preferidos.front());
}

} // namespace tinda
