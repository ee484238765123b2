/*
 * Implements the same window-system hooks over Win32. The frame's native window is an HWND, the
 * outside actions are direct calls on it, and window_facts reads the extended window style and the
 * WM_GETICON answer. No window system is kept open here, so State is empty, and a missing display
 * skips the test. requests_sent and shown_pixel always return nullopt, so suites must treat those
 * readings as unavailable on Windows.
 */
#include "support/window_system.hpp"

#include <cstdint>

#include <windows.h>

#include "common/utf16.hpp"
#include "support/own_window_windows.hpp"
#include "support/temp_dir.hpp"

namespace kantar::testing {

struct WindowPlace::State {};

WindowPlace::WindowPlace() : state_(std::make_unique<State>()) {}
WindowPlace::~WindowPlace() = default;

std::optional<std::string> WindowPlace::missing() const {
    if (windows_can_be_shown()) return std::nullopt;
    return "no display";
}

bool WindowPlace::missing_skips() const { return true; }

const bool kWindowsHaveANativeDisplay = false;

namespace {

HWND hwnd_of(const FrameWindow& window) {
    // The native window value is widened through uintptr_t to become the HWND pointer.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.native_window()));
}

}  // namespace

void show_from_outside(const FrameWindow& window) { ShowWindow(hwnd_of(window), SW_SHOW); }

void send_close(const FrameWindow& window) { PostMessageW(hwnd_of(window), WM_CLOSE, 0, 0); }

WindowFacts window_facts(const FrameWindow& window, const std::string& title) {
    const HWND own = hwnd_of(window);
    const LONG_PTR ex_style = GetWindowLongPtrW(own, GWL_EXSTYLE);
    WindowFacts facts;
    facts.found_by_title = own_top_level_window(nullptr, widen_utf8(title).c_str()) == own;
    facts.has_icon = SendMessageW(own, WM_GETICON, ICON_BIG, 0) != 0;
    // WS_EX_TOOLWINDOW keeps a window out of the taskbar and WS_EX_APPWINDOW forces it in, so
    // having both set counts as mixed.
    facts.left_out_of_taskbar = (ex_style & WS_EX_TOOLWINDOW) != 0;
    facts.taskbar_state_mixed = facts.left_out_of_taskbar && (ex_style & WS_EX_APPWINDOW) != 0;
    return facts;
}

std::optional<std::uint64_t> requests_sent(const FrameWindow&) { return std::nullopt; }

std::optional<std::uint32_t> shown_pixel(const FrameWindow&, int, int) { return std::nullopt; }

}  // namespace kantar::testing
