/*
 * Implements the window-system hooks for Linux on a private Xvfb. A WindowPlace keeps an
 * XvfbDisplay alive for as long as it exists and reports that display's start error as the reason
 * no window can be opened; on Linux this always fails the test rather than skipping it.
 * show_from_outside, send_close and window_facts each open a separate Xlib connection through
 * OtherClient, so their requests come from a client other than the frame. If that connection
 * cannot be opened they do nothing or return default facts. requests_sent and shown_pixel read
 * from the frame's own display connection instead.
 */
#include "support/window_system.hpp"

#include <cstring>
#include <vector>

#include "app_frame/xvfb_display.hpp"

// Last: Xlib's macros (Success, None, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kantar::testing {

// The display belongs to the State, so it lives exactly as long as the WindowPlace that owns it.
struct WindowPlace::State {
    XvfbDisplay xvfb;
};

WindowPlace::WindowPlace() : state_(std::make_unique<State>()) {}
WindowPlace::~WindowPlace() = default;

std::optional<std::string> WindowPlace::missing() const {
    if (state_->xvfb.started()) return std::nullopt;
    return "Xvfb: " + state_->xvfb.error();
}

bool WindowPlace::missing_skips() const { return false; }

const bool kWindowsHaveANativeDisplay = true;

namespace {

// Another client of the display, as the tray or a second copy is.
class OtherClient {
public:
    // XOpenDisplay(nullptr) opens the display named by the DISPLAY environment variable and
    // returns null on failure; every caller checks get() before using the client.
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    Display* get() const { return display_; }
    // Passing False for only_if_exists interns the atom if it is new, so a known name always
    // yields a usable atom.
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    // The property's items (32-bit formats come as longs), empty without it.
    std::vector<unsigned long> property(Window w, const char* name, Atom type = AnyPropertyType) const {
        std::vector<unsigned long> out;
        Atom got;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for up to 1 << 20 units from offset 0 without deleting the property. A failed call,
        // or no data returned (an absent property or a type that does not match), gives an empty
        // vector.
        if (XGetWindowProperty(display_, w, atom(name), 0, 1 << 20, False, type, &got, &format, &count, &after,
                               &data) != 0 ||
            data == nullptr)
            return out;
        for (unsigned long i = 0; i < count; ++i) {
            // Xlib hands format-32 items to the client as longs, so each item takes a long's width
            // in memory; format-16 items are skipped.
            if (format == 32)
                out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
            else if (format == 8)
                out.push_back(data[i]);
        }
        XFree(data);
        return out;
    }

    std::string utf8_name(Window w) const {
        std::string name;
        // Each byte of the UTF-8 title becomes one item and is appended back as a char; a window
        // without _NET_WM_NAME yields "".
        for (unsigned long c : property(w, "_NET_WM_NAME", atom("UTF8_STRING"))) name.push_back(static_cast<char>(c));
        return name;
    }

    // The first window below the root (two levels: no window manager, or one
    // that reparents) with this title.
    Window find(const std::string& title) const {
        const Window root = DefaultRootWindow(display_);
        // Checking the root's children and then their children catches the title on a bare
        // top-level window and also on a client window that a window manager has wrapped in a
        // frame.
        for (Window top : children(root)) {
            if (utf8_name(top) == title) return top;
            for (Window inner : children(top))
                if (utf8_name(inner) == title) return inner;
        }
        // 0 is None, which no real window has, so a failed search never equals the frame's window.
        return 0;
    }

private:
    std::vector<Window> children(Window w) const {
        Window root_return, parent;
        Window* kids = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;
        // XQueryTree returns zero on failure, for example when the window is gone by the time it
        // is queried.
        if (XQueryTree(display_, w, &root_return, &parent, &kids, &count) == 0) return out;
        out.assign(kids, kids + count);
        if (kids != nullptr) XFree(kids);
        return out;
    }

    Display* display_;
};

// The frame's native window value is the X window id.
Window xid_of(const FrameWindow& window) { return static_cast<Window>(window.native_window()); }

}  // namespace

void show_from_outside(const FrameWindow& window) {
    OtherClient other;
    if (other.get() == nullptr) return;
    XMapRaised(other.get(), xid_of(window));
    XFlush(other.get());
}

void send_close(const FrameWindow& window) {
    OtherClient other;
    if (other.get() == nullptr) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid_of(window);
    ev.xclient.message_type = other.atom("WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(other.atom("WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, XSendEvent delivers the message to the client that created the
    // window. The message has the ICCCM WM_DELETE_WINDOW shape: message type WM_PROTOCOLS, format
    // 32, the protocol atom in l[0] and a timestamp in l[1].
    XSendEvent(other.get(), xid_of(window), False, NoEventMask, &ev);
    // XFlush sends the buffered request before the short-lived connection goes away.
    XFlush(other.get());
}

WindowFacts window_facts(const FrameWindow& window, const std::string& title) {
    WindowFacts facts;
    OtherClient other;
    if (other.get() == nullptr) return facts;
    facts.found_by_title = other.find(title) == xid_of(window);
    facts.has_icon = !other.property(xid_of(window), "_NET_WM_ICON").empty();
    const unsigned long skip = other.atom("_NET_WM_STATE_SKIP_TASKBAR");
    // The flag is set if any item of _NET_WM_STATE is the skip-taskbar atom. taskbar_state_mixed
    // is never set here.
    for (unsigned long state : other.property(xid_of(window), "_NET_WM_STATE"))
        facts.left_out_of_taskbar = facts.left_out_of_taskbar || state == skip;
    return facts;
}

std::optional<std::uint64_t> requests_sent(const FrameWindow& window) {
    // XNextRequest gives the serial number the next request will get, so it grows by one with each
    // request this connection sends.
    return XNextRequest(static_cast<Display*>(window.native_display()));
}

std::optional<std::uint32_t> shown_pixel(const FrameWindow& window, int x, int y) {
    auto* display = static_cast<Display*>(window.native_display());
    // XSync waits until the server has handled everything already sent, so the read-back sees the
    // last presented frame.
    XSync(display, False);
    XImage* image = XGetImage(display, xid_of(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    // Masking to the low 24 bits gives 0xRRGGBB on the usual 24-bit TrueColor visual.
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
}

}  // namespace kantar::testing
