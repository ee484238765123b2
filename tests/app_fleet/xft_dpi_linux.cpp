/*
 * Implements XftDpi with Xlib. The constructor opens its own connection to DISPLAY, keeps the root
 * window's RESOURCE_MANAGER text in before_ (nullopt when absent or unreadable), replaces the
 * property with one Xft.dpi line and closes the connection. The destructor reconnects and writes
 * before_ back, deleting the property when nothing was saved. ok_ gates the destructor, so a
 * constructor that found no display leaves the server untouched.
 */
#include "app_fleet/xft_dpi.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kantar::testing {

namespace {

std::optional<std::string> read_resources(Display* d, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // Asks for up to 1 << 20 four-byte units as STRING. Any other type or format leaves text
    // empty, so the destructor would delete rather than restore.
    if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1 << 20, False, XA_STRING, &type, &format, &items,
                           &left, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    if (type == XA_STRING && format == 8 && data != nullptr) text = std::string(reinterpret_cast<char*>(data), items);
    if (data != nullptr) XFree(data);
    return text;
}

void write_resources(Display* d, Atom property, const std::optional<std::string>& text) {
    if (text)
        XChangeProperty(d, DefaultRootWindow(d), property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
    else
        XDeleteProperty(d, DefaultRootWindow(d), property);
    // XSync makes the server apply the change before XCloseDisplay, so the next client sees it.
    XSync(d, False);
}

}  // namespace

XftDpi::XftDpi(int dpi) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const Atom property = XInternAtom(d, "RESOURCE_MANAGER", False);
    before_ = read_resources(d, property);
    write_resources(d, property, "Xft.dpi:\t" + std::to_string(dpi) + "\n");
    XCloseDisplay(d);
    ok_ = true;
}

XftDpi::~XftDpi() {
    if (!ok_) return;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    write_resources(d, XInternAtom(d, "RESOURCE_MANAGER", False), before_);
    XCloseDisplay(d);
}

}  // namespace kantar::testing
