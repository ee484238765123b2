// The Win32 side of the shared GLFW window: the window state asked of the
// window itself (no server round trip, so every frame), the taskbar state as
// the window's extended style, the HWND for the tray and the running-copy
// lookup.
#include <cstdint>

#include <windows.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "app/frame/frame_glfw.hpp"

namespace kantar::frame_detail {

void prepare_platform_window(GLFWwindow* window, const WindowOptions& options) {
    if (!options.show_in_taskbar) {
        // A tool window gets no taskbar button. Set while the window is still
        // hidden: the shell decides on the button when it is first shown.
        HWND hwnd = glfwGetWin32Window(window);
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (style | WS_EX_TOOLWINDOW) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    }
}

void refresh_window_state(LoopState& state) {
    // IsWindowVisible and IsIconic read the window's own flags, so a show by
    // another process (a second copy's ShowWindow) is seen in the next frame.
    state.state_stale = false;
    state.visible = glfwGetWindowAttrib(state.window, GLFW_VISIBLE) == GLFW_TRUE;
    state.minimised = glfwGetWindowAttrib(state.window, GLFW_ICONIFIED) == GLFW_TRUE;
}

void* platform_display() { return nullptr; }

std::uint64_t platform_window(GLFWwindow* window) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(window)));
}

// The CRT's heap hands large blocks (the atlas pixels) back to the system
// when they are freed; there is nothing to trim.
void return_freed_memory() {}

}  // namespace kantar::frame_detail
