// The application frame: one window, the GUI toolkit's context in it, and the
// loop that runs the program's per-frame callback. This header is the part all
// renderers share; each renderer (frame_opengl.hpp, frame_gpu.hpp) runs
// the same hooks with the same Frame. Nothing here touches the program's model.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/ui/brand_image.hpp"

namespace kantar {

// Sizes are logical pixels: the window opens at them times its content scale
// (the monitor's, from the system's display scale or Xft.dpi) and follows a
// change of that scale.
struct WindowOptions {
    std::string title;
    int width = 980;
    int height = 720;
    int min_width = 0;  // 0: no minimum
    int min_height = 0;
    std::optional<std::pair<int, int>> position;  // outer position, else the window system's choice
    bool visible = true;                          // shown when opened
    bool focus_on_show = true;
    bool show_in_taskbar = true;
    // Square RGBA icon, rows top to bottom; must outlive the run.
    std::span<const std::uint8_t> icon_rgba;
    int icon_size = 0;
    ImVec4 clear_colour = ImVec4(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
    // The toolkit's memory file (window and area state); nullopt: not kept.
    std::optional<std::filesystem::path> ini_path;
    // Longest wait between two frames when nothing asks for one sooner.
    std::chrono::milliseconds frame_interval{100};
};

// The main window: "PAVRON Kantar Programı", 980 x 720, at least 760 x 600,
// the program icon, clear colour rgb(246,248,250), imgui.ini in the settings folder.
WindowOptions main_window_options();

// The rendered frame's pixels, 8-bit RGBA, rows top to bottom.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the renderer reports about itself: "backend" ("OpenGL" or "Vulkan")
// and its details, keys in ascending order (OpenGL: "name", "vendor",
// "version"; Vulkan: "device_type", "driver", "driver_info", "name").
struct RendererInfo {
    std::string backend;
    std::map<std::string, std::string> details;
};

// The window for code outside the frame callback (the tray): valid for the
// whole run, calls after the window is gone do nothing. GUI thread only.
class FrameWindow {
public:
    virtual ~FrameWindow() = default;
    // Asked of the window system each time.
    virtual bool is_visible() const = 0;
    virtual bool is_minimised() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void restore() = 0;
    virtual void bring_to_front() = 0;
    // The next frame comes at once.
    virtual void request_repaint() = 0;
    // X11: the Display* and the Window id; Windows: null and the HWND; null
    // and 0 when there is none.
    virtual void* native_display() const = 0;
    virtual std::uint64_t native_window() const = 0;
};

// Handed to the create hook once, after the window and the toolkit's context
// exist and before the first frame.
struct FrameSetup {
    ImGuiContext* context = nullptr;
    RendererInfo renderer;
    // Valid until the run ends; after a lost device was rebuilt, the textures
    // it gave out before are gone (FrameHooks::renderer_rebuilt).
    TextureLoader textures;
    std::shared_ptr<FrameWindow> window;
    // Physical pixels per logical one when the window opened. The toolkit's
    // frame is laid out in logical pixels (display size, mouse, style) and
    // drawn at this scale, so fonts are baked at it for crisp text.
    float content_scale = 1.0f;
};

// One frame as the callback sees it: facts read from the window system before
// the frame, and requests carried out after it.
class Frame {
public:
    struct Facts {
        std::uint64_t number = 0;  // 1 for the first frame
        bool close_requested = false;
        bool visible = false;
        bool minimised = false;
        std::optional<Screenshot> screenshot;
        std::uint64_t presented = 0;  // frames drawn and presented before this one
    };
    struct Requests {
        bool cancel_close = false;
        bool close = false;
        bool hide = false;
        bool show = false;
        bool screenshot = false;
        std::optional<std::chrono::milliseconds> repaint_after;
    };

    Frame(Facts facts, const FrameSetup& setup) : facts_(std::move(facts)), setup_(setup) {}

    std::uint64_t number() const { return facts_.number; }
    // The user (or an earlier close()) asked to close the window; the window
    // closes after this frame unless cancel_close() is called in it.
    bool close_requested() const { return facts_.close_requested; }
    bool visible() const { return facts_.visible; }
    bool minimised() const { return facts_.minimised; }
    // Frames drawn and presented so far; a frame that would show what the
    // window already shows is not drawn.
    std::uint64_t presented_frames() const { return facts_.presented; }
    // The screenshot asked for earlier, in the frame after it was rendered.
    const std::optional<Screenshot>& screenshot() const { return facts_.screenshot; }
    ImGuiContext* context() const { return setup_.context; }
    const RendererInfo& renderer() const { return setup_.renderer; }
    const TextureLoader& textures() const { return setup_.textures; }
    const std::shared_ptr<FrameWindow>& window() const { return setup_.window; }

    void cancel_close() { requests_.cancel_close = true; }
    // Comes back as close_requested() in a later frame, so it can still be cancelled.
    void close() { requests_.close = true; }
    void hide() { requests_.hide = true; }
    // Shows, restores and raises the window.
    void show() { requests_.show = true; }
    // Pixels of this frame as rendered, delivered in a later frame; a hidden
    // window delivers them once it is shown again.
    void request_screenshot() { requests_.screenshot = true; }
    // The next frame at the latest after `delay` (the shortest request of a frame wins).
    void request_repaint_after(std::chrono::milliseconds delay) {
        if (!requests_.repaint_after || delay < *requests_.repaint_after) requests_.repaint_after = delay;
    }

    const Requests& requests() const { return requests_; }

private:
    Facts facts_;
    const FrameSetup& setup_;
    Requests requests_;
};

// A lost device (a driver update, a GPU reset, a switch of GPUs) is rebuilt
// on the same window: what one attempt gave.
struct RendererRebuild {
    std::string lost;                  // the renderer's text for the loss
    int attempt = 1;                   // 1 for the first attempt after this loss
    std::optional<std::string> error;  // nullopt: rebuilt, the window draws again
};

// Attempts in a row before a lost device becomes the run's failure, and the
// wait between two of them (a driver being installed takes seconds).
inline constexpr int kRendererRebuildAttempts = 3;
inline constexpr std::chrono::milliseconds kRendererRebuildRetry{1000};

struct FrameHooks {
    std::function<void(FrameSetup&)> create;  // once, before the first frame
    std::function<void(Frame&)> update;       // every frame, at least every frame_interval, also while hidden
    std::function<void()> after_wait;         // after every wait for window events (the tray's turn)
    // An optional shorter wait for this round (the tray's open menu asks for 10 ms).
    std::function<std::optional<std::chrono::milliseconds>()> wait_limit;
    std::function<void()> destroy;  // once, after the last frame, with the context alive
    // After each rebuild attempt of a lost device. A successful one made new
    // textures: those the loader gave out before are gone and are loaded
    // again; the loader stays the same.
    std::function<void(const RendererRebuild&)> renderer_rebuilt;
    // The renderer cannot draw any more (rebuilds failed too): called with the
    // run's error text before `destroy`, while everything the create hook
    // started still runs.
    std::function<void(const std::string&)> renderer_failed;
    // Between two frames, after the window's content scale changed (another
    // monitor, another display setting); the window already has its new size.
    // The fonts are baked again here; the renderer uploads the atlas after it.
    std::function<void(float scale)> content_scale_changed;
    // True once the window system is gone (its display connection was lost):
    // the loop ends as after a close and touches the window no more, since
    // what it would read back is garbage and mapping it would wait for ever.
    std::function<bool()> window_system_lost;  // False: a hidden or minimised window runs `update` without the
    // toolkit's frame around it, so update must not call the toolkit then
    // (Frame::visible() false or Frame::minimised() true); such a frame asks
    // the window system nothing and lays out nothing.
    bool toolkit_frame_when_hidden = true;
};

// Test seam for a lost device: the renderer's next `presents` presents
// report the device lost (DXGI_ERROR_DEVICE_REMOVED, VK_ERROR_DEVICE_LOST, a
// lost OpenGL context), and the next `failed_rebuilds` devices the rebuild
// makes cannot be made. Process-wide, counted down; 0 and 0 switch it off.
void inject_device_loss(int presents, int failed_rebuilds = 0);

// Connects to the window system ahead of the first window, so that this part
// of the start overlaps other waits (the graphics check child). Touches no
// graphics driver; the window opened later uses the same connection. Errors
// are left for the window to report.
void prepare_window_system();
// The primary monitor's content scale, which a new window opens at; 1 when
// the window system reports none. After prepare_window_system.
float primary_content_scale();

// The toolkit's memory file, read before the first frame and written when the
// toolkit says it changed and at the end. Errors only lose window positions.
std::string read_ini_file(const std::filesystem::path& path);
void write_ini_file(const std::filesystem::path& path, std::string_view content);

}  // namespace kantar
