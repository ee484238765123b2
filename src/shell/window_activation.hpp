// Finds the running copy's main window by its title and brings it forward
// (X11 here: _NET_WM_NAME, map, raise, _NET_ACTIVE_WINDOW).
#pragma once

#include <string_view>

namespace kantar {

// True when a window with exactly this title exists, whether or not the
// window manager let it come to the front.
bool activate_existing_window(std::string_view title);

}  // namespace kantar
