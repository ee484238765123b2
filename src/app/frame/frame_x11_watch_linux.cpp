// Counts the X events after which the window's map state or window-manager
// state may differ, as Xlib turns them into events on GLFW's connection. The
// frame loop reads the state from the server again only when this count
// moved (or it mapped or unmapped the window itself), instead of two round
// trips in every frame. Kept apart: Xlib's extension header defines min/max.
#include <atomic>
#include <cstdint>

#include "app/frame/frame_glfw.hpp"

// Last, and its min/max macros dropped at once.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace kantar::frame_detail {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Map and unmap of the window, a new parent (a window manager's frame), a
// change from unviewable to viewable, and properties (WM_STATE says iconic).
constexpr int kWatched[] = {MapNotify, UnmapNotify, ReparentNotify, VisibilityNotify, PropertyNotify};

// Xlib's own converter of each core event type is the same for every display.
WireToEvent g_previous[LASTEvent] = {};
std::atomic<std::uint64_t> g_events{0};

Bool counting_wire_to_event(Display* display, XEvent* out, xEvent* wire) {
    g_events.fetch_add(1, std::memory_order_relaxed);
    const WireToEvent previous = g_previous[wire->u.u.type & 0x7F];
    return previous != nullptr ? previous(display, out, wire) : False;
}

}  // namespace

void watch_window_state_events(void* x_display) {
    auto* display = static_cast<Display*>(x_display);
    if (display == nullptr) return;
    for (int type : kWatched) {
        const WireToEvent previous = XESetWireToEvent(display, type, &counting_wire_to_event);
        if (previous != &counting_wire_to_event) g_previous[type] = previous;
    }
}

std::uint64_t window_state_events() { return g_events.load(std::memory_order_relaxed); }

}  // namespace kantar::frame_detail
