#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plataforma_gtk/menu_gtk.hpp"

namespace tinda::gtk {
namespace {

// Los atajos del menú tal como los entiende GTK, y los que GTK no acepta (que el núcleo avisa
// y deja sin atajo).
TEST(MenuGtk, Aceleradores) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "sin pantalla";
    struct Caso {
        const char* acelerador;
        std::vector<std::string> gtk;
    };
    const Caso casos[] = {
        {"CmdOrCtrl+Comma", {"<Primary>comma"}},
        {"CmdOrCtrl+N", {"<Primary>n"}},
        {"CmdOrCtrl+Equal", {"<Primary>equal", "<Primary>plus", "<Primary>KP_Add"}},
        {"CmdOrCtrl+Minus", {"<Primary>minus", "<Primary>KP_Subtract"}},
        {"CmdOrCtrl+Digit0", {"<Primary>0"}},
        {"CmdOrCtrl+BracketLeft", {"<Primary>bracketleft"}},
        {"CmdOrCtrl+BracketRight", {"<Primary>bracketright"}},
        {"Alt+ArrowUp", {"<Alt>Up"}},
        {"Alt+Shift+ArrowDown", {"<Alt><Shift>Down"}},
        {"CmdOrCtrl+Slash", {"<Primary>slash"}},
        {"CmdOrCtrl+7", {"<Primary>7"}},
        {"F11", {"F11"}},
    };
    for (const auto& c : casos) {
        auto r = aceleradores_gtk(c.acelerador);
        ASSERT_TRUE(r) << c.acelerador << ": " << r.error();
        EXPECT_EQ(*r, c.gtk) << c.acelerador;
    }
    for (const char* malo : {"CmdOrCtrl+Tecla", "Hyper+K", "CmdOrCtrl+", "", "CmdOrCtrl++"}) {
        auto r = aceleradores_gtk(malo);
        ASSERT_FALSE(r) << '"' << malo << '"';
        EXPECT_FALSE(r.error().empty());
    }
}

} // namespace
} // namespace tinda::gtk
