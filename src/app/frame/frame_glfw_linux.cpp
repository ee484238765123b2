// The X11 side of the shared GLFW window: the window state read from the X
// server only when it may have changed, the taskbar state as an EWMH
// property, the hide as a withdraw, glibc's heap trim.
#include <cstdint>

#include <malloc.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>

#include "app/frame/frame_glfw.hpp"

namespace kantar::frame_detail {

void prepare_platform_window(GLFWwindow* window, const WindowOptions& options) {
    watch_window_state_events(glfwGetX11Display());
    if (!options.show_in_taskbar) {
        // Set before the first map, so the window manager reads it when it manages the window.
        Display* display = glfwGetX11Display();
        const ::Window xid = glfwGetX11Window(window);
        Atom skip = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
        XChangeProperty(display, xid, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<unsigned char*>(&skip), 1);
    }
}

void refresh_window_state(LoopState& state) {
    const std::uint64_t seen = window_state_events();
    if (!state.state_stale && seen == state.state_events) return;
    state.state_stale = false;
    // Events the two reads below take in count as unseen: the next frame reads again.
    state.state_events = seen;
    state.visible = glfwGetWindowAttrib(state.window, GLFW_VISIBLE) == GLFW_TRUE;
    state.minimised = glfwGetWindowAttrib(state.window, GLFW_ICONIFIED) == GLFW_TRUE;
}

void hide_platform_window(GLFWwindow* window) {
    // An iconic window is unmapped already: the unmap alone changes nothing
    // and the window manager keeps it, minimised, in its list. The withdraw
    // (the unmap and its notice to the root window) makes it let go.
    Display* display = glfwGetX11Display();
    XWithdrawWindow(display, glfwGetX11Window(window), DefaultScreen(display));
    XFlush(display);
}

void* platform_display() { return glfwGetX11Display(); }

std::uint64_t platform_window(GLFWwindow* window) { return static_cast<std::uint64_t>(glfwGetX11Window(window)); }

void return_freed_memory() { malloc_trim(0); }

void hold_window_system_libraries() {}

}  // namespace kantar::frame_detail
