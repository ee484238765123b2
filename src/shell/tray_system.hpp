// The system layer's part of create_tray_icon (tray_linux.cpp,
// tray_windows.cpp); the shared opening and closing steps are in
// tray_events.cpp.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/tray.hpp"

namespace kantar {

// The icon with its menu and handlers, docked in the tray; the error is the
// text TrayHandle::error carries. `context.window` is set.
[[nodiscard]] std::expected<std::shared_ptr<TrayIcon>, std::string> add_system_tray_icon(
    const TrayCreationContext& context, const QuitFlag& quit_requested, const std::string& initial_tooltip);

// The 1-second tooltip timer, one for the process: its tick serves whichever
// updater is installed. Does nothing once it runs.
void start_tray_timer();

}  // namespace kantar
