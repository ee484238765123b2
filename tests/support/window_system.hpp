// The window system the renderer suites open their windows on, and what
// another client of it (the tray, a second copy of the program) does to and
// reads from a window: a private Xvfb on Linux, wine's display on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/frame/frame.hpp"

namespace kantar::testing {

class WindowPlace {
public:
    WindowPlace();
    ~WindowPlace();
    WindowPlace(const WindowPlace&) = delete;
    WindowPlace& operator=(const WindowPlace&) = delete;

    // Why no window can be opened here; empty when one can.
    std::optional<std::string> missing() const;
    // Whether a missing place skips the test (wine without a display) rather
    // than failing it (an Xvfb that did not start).
    bool missing_skips() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the window system hands out a display connection with the window.
extern const bool kWindowsHaveANativeDisplay;

// Shows the hidden window from outside the frame, as a second copy does.
void show_from_outside(const FrameWindow& window);

// The window system's own close (the title bar's close, Alt+F4).
void send_close(const FrameWindow& window);

struct WindowFacts {
    bool found_by_title = false;  // the window a second copy finds by `title`
    bool has_icon = false;
    bool left_out_of_taskbar = false;
    // Marked both as left out of the taskbar and as kept in it.
    bool taskbar_state_mixed = false;
};

WindowFacts window_facts(const FrameWindow& window, const std::string& title);

// The requests the frame's own connection has sent so far, where the window
// system counts them.
std::optional<std::uint64_t> requests_sent(const FrameWindow& window);

// The pixel the window shows right now (the last presented frame) as 0xRRGGBB,
// where the window system can read it back.
std::optional<std::uint32_t> shown_pixel(const FrameWindow& window, int x, int y);

}  // namespace kantar::testing
