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

void hide_platform_window(GLFWwindow* window) { glfwHideWindow(window); }

void* platform_display() { return nullptr; }

std::uint64_t platform_window(GLFWwindow* window) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(window)));
}

// GLFW loads the first XInput DLL it finds at each glfwInit and frees it at
// each glfwTerminate. wine's xinput1_4 runs a thread of its own that can
// still be inside the DLL when it is unmapped, and the process then faults
// on its way out (seen as "page fault on execute access" in xinput1_4's
// range). Loaded once more here and never freed, the DLL GLFW picks stays
// mapped; from the system folder only, which GLFW's own load then finds
// already loaded.
void hold_window_system_libraries() {
    static const bool held = [] {
        for (const wchar_t* name :
             {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll", L"xinput1_1.dll"})
            if (LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr) return true;
        return false;
    }();
    (void)held;
}

// The CRT's heap hands large blocks (the atlas pixels) back to the system
// when they are freed; there is nothing to trim.
void return_freed_memory() {}

}  // namespace kantar::frame_detail
