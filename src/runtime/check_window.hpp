// The child's side of the graphics self-check: a small window far off the
// screen on one renderer, a screenshot that must show rendered pixels, the
// report file, and a watchdog that ends a hung process with exit code 124.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/frame/frame.hpp"
#include "runtime/renderer_choice.hpp"

namespace kantar {

inline constexpr int kCheckWatchdogSeconds = 23;
inline constexpr std::string_view kCheckWindowTitle = "PAVRON Grafik Denetimi";

// The adapter description, filled by the creator; `broken` marks a panic
// while it was held (a std::mutex has no poison mark of its own).
struct AdapterSlot {
    std::mutex mutex;
    nlohmann::ordered_json value;  // null until the creator stored it
    bool broken = false;
};

// Set when the framework's run of the check window has returned. The watchdog
// waits on it, so a finished check does not leave a sleeping thread behind.
class WindowFinished {
public:
    void set();
    bool is_set() const { return flag_.load(); }
    // True when set within the time.
    bool wait_for(std::chrono::seconds limit);

private:
    std::atomic<bool> flag_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

struct CheckApp {
    std::shared_ptr<std::atomic<bool>> check_done;
};

// The renderer's description: "backend" and its details, keys ascending;
// null when the frame knows no renderer.
nlohmann::ordered_json adapter_info_json(const FrameSetup& setup);

// True when the image is non-empty and not one flat colour (whole RGBA pixels compared).
bool screenshot_shows_pixels(const Screenshot& shot);
bool rendered_pixels_check(const Frame& frame);
void check_window_ui();
CheckApp create_check_app(const FrameSetup& setup, AdapterSlot& adapter_slot,
                          std::shared_ptr<std::atomic<bool>> check_done);
void check_app_update(CheckApp& app, Frame& frame);

// The check window's options: title, off screen at (-32000, -32000), 320 x 200,
// not focused, not in the taskbar, nothing persisted.
WindowOptions check_window_options();

// The watchdog thread's body: after `seconds`, unless the window finished,
// writes the "timeout" report and ends the process with exit code 124.
void graphics_check_watchdog(std::filesystem::path report, std::shared_ptr<WindowFinished> window_finished,
                             RendererChoice renderer, int seconds = kCheckWatchdogSeconds);

// The in-process check: 0 passed, 1 failed, 2 a report could not be written or read back.
int run_check_window(RendererChoice renderer, const std::filesystem::path& report);

}  // namespace kantar
