// Without an X display GTK cannot start; creation must fail with its text
// instead of ending the process. Its own binary: GTK binds to the first
// display it opens, so this must run before any display test in a process.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "shell/fake_window.hpp"
#include "shell/tray.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

TEST(TrayWithoutDisplay, CreationFailsWithTheDisplayText) {
    testing::EnvGuard display("DISPLAY", std::nullopt);
    testing::EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
    // GTK would take the whole locale from here; the program keeps "C" so
    // numbers print with a point.
    testing::EnvGuard locale("LC_ALL", "C.UTF-8");
    auto window = std::make_shared<testing::FakeWindow>();
    auto h = create_tray_icon({window, true}, "PAVRON Kantar Programı", [] { return std::string(); });
    ASSERT_TRUE(h.error);
    EXPECT_EQ(*h.error, "Görüntü sunucusuna bağlanılamadı.");
    EXPECT_FALSE(h.icon);
    EXPECT_EQ(h.window, window);
    EXPECT_FALSE(h.quit_requested->load());
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C");
    pump_tray_events();  // harmless without GTK
    EXPECT_FALSE(tray_menu_is_open());
}

}  // namespace
}  // namespace kantar
