// Where the tray icon and its menu entries are on the screen, and what the
// system holds as its tooltip: for tests that click through XTEST the way a
// user would. The program itself never needs these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray.hpp"

namespace kantar {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<ScreenRect> tray_icon_screen_area(const TrayIcon& icon);
// Only while the menu is open; `label` is "Göster" or "Çıkış".
std::optional<ScreenRect> tray_menu_item_screen_area(const TrayIcon& icon, std::string_view label);
std::optional<std::string> tray_icon_tooltip(const TrayIcon& icon);

// The picture the system holds for the icon, as 8-bit RGBA rows top to bottom.
struct TrayPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
std::optional<TrayPicture> tray_icon_picture(const TrayIcon& icon);

}  // namespace kantar
