#include "app_fleet/xft_dpi.hpp"

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kantar::testing {

bool set_xft_dpi(int dpi) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace kantar::testing
