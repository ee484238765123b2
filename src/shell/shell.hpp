// The desktop shell services: the tray icon with its menu and tooltip, start
// at login, the single-instance lock, raising the running copy's window and
// opening folders. Each sits behind its own small header; only the
// *_linux.cpp files touch GTK, X11 or POSIX.
#pragma once

#include "shell/autostart.hpp"
#include "shell/explorer.hpp"
#include "shell/instance_lock.hpp"
#include "shell/main_window.hpp"
#include "shell/tray.hpp"
#include "shell/tray_tooltip.hpp"
#include "shell/window_activation.hpp"
