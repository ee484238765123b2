// The desktop's scale as X11 desktops publish it: Xft.dpi in the X server's
// resources (the root window's RESOURCE_MANAGER), which GLFW reads when it
// connects.
#pragma once

#include <optional>
#include <string>

namespace kantar::testing {

// Sets Xft.dpi on DISPLAY's server, replacing its other resources, for the
// object's lifetime: the server outlives the test, and the next test must
// find the resources it found. ok() is false without a display.
class XftDpi {
public:
    explicit XftDpi(int dpi);
    ~XftDpi();
    XftDpi(const XftDpi&) = delete;
    XftDpi& operator=(const XftDpi&) = delete;

    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    std::optional<std::string> before_;  // none: the property was absent
};

}  // namespace kantar::testing
