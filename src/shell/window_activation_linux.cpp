// The running copy's window over X11. A reparenting window manager puts the
// client window inside its frame, so the search goes a few levels below the
// root, not just over its children.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>
#include <string>
#include <utility>

#include "shell/window_activation.hpp"

namespace kantar {

namespace {

constexpr int kSearchDepth = 4;

// Windows may vanish while we walk the tree; those errors are expected.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool has_title(Display* d, Window w, Atom net_wm_name, Atom utf8, std::string_view title) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long max_longs = static_cast<long>(title.size() / 4 + 2);
    int rc = XGetWindowProperty(d, w, net_wm_name, 0, max_longs, False, utf8, &type, &format, &count, &after, &data);
    bool match = rc == Success && type == utf8 && format == 8 && after == 0 && data &&
                 std::string_view(reinterpret_cast<const char*>(data), count) == title;
    if (data) XFree(data);
    return match;
}

Window find_window(Display* d, std::string_view title) {
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    std::deque<std::pair<Window, int>> queue;
    for (int s = 0; s < ScreenCount(d); ++s) queue.emplace_back(RootWindow(d, s), 0);
    // Breadth first: a top-level window wins over a deeper one.
    while (!queue.empty()) {
        auto [w, depth] = queue.front();
        queue.pop_front();
        if (depth > 0 && has_title(d, w, net_wm_name, utf8, title)) return w;
        if (depth >= kSearchDepth) continue;
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) continue;
        for (unsigned int i = 0; i < n; ++i) queue.emplace_back(children[i], depth + 1);
        if (children) XFree(children);
    }
    return None;
}

bool is_iconic(Display* d, Window w) {
    Atom wm_state = XInternAtom(d, "WM_STATE", True);
    if (wm_state == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 1)
        iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
}

void request_activation(Display* d, Window w) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs)) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // on the user's behalf: they started the program again
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, attrs.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace

bool activate_existing_window(std::string_view title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    auto previous = XSetErrorHandler(&ignore_x_error);
    Window w = find_window(d, title);
    if (w != None) {
        XWindowAttributes attrs{};
        bool viewable = XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
        // Hidden (unmapped) or minimised: mapping brings it back to the normal state.
        if (!viewable || is_iconic(d, w))
            XMapRaised(d, w);
        else
            XRaiseWindow(d, w);
        request_activation(d, w);
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return w != None;
}

}  // namespace kantar
