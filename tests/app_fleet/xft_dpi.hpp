// The desktop's scale as X11 desktops publish it: Xft.dpi in the X server's
// resources (the root window's RESOURCE_MANAGER), which GLFW reads when it
// connects.
#pragma once

namespace kantar::testing {

// Sets Xft.dpi on DISPLAY's server, replacing its other resources; false
// without a display.
bool set_xft_dpi(int dpi);

}  // namespace kantar::testing
