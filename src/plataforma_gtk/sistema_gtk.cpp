/*
 * Looks up the desktop's high-contrast settings and turns GDK monitor geometry into physical
 * pixels, keeping no state between calls.
 */
#include "plataforma_gtk/sistema_gtk.hpp"

namespace tinda::gtk {

GSettings* ajustes_alto_contraste() {
    // g_settings_new con un esquema ausente aborta el proceso: primero se busca.
    GSettingsSchemaSource* fuente = g_settings_schema_source_get_default();
    if (fuente == nullptr)
        return nullptr;
    GSettingsSchema* esquema =
        g_settings_schema_source_lookup(fuente, "org.gnome.desktop.a11y.interface", TRUE);
    if (esquema == nullptr)
        return nullptr;
    // Reading a key the schema lacks would abort as well, so such a schema gives null.
    GSettings* ajustes = g_settings_schema_has_key(esquema, "high-contrast")
                             ? g_settings_new_full(esquema, nullptr, nullptr)
                             : nullptr;
    g_settings_schema_unref(esquema);
    return ajustes;
}

plataforma::Monitor monitor_fisico(GdkMonitor* monitor) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    const double escala = gdk_monitor_get_scale_factor(monitor);
    // With scale 2, logical x 1920 and width 1280 become 3840 and 2560.
    return {{g.x * escala, g.y * escala}, {g.width * escala, g.height * escala}, escala};
}

} // namespace tinda::gtk
