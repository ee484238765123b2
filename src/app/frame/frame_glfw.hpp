// Internal to the frame layer: the GLFW window, the toolkit's context and the
// paced frame loop that the OpenGL, Vulkan and Direct3D 12 renderers share. Only the
// renderer files include this; callers use frame_opengl.hpp / frame_gpu.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/frame/frame.hpp"

struct GLFWwindow;

namespace kantar::frame_detail {

// What one renderer does inside the shared loop.
class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;
    // The renderer backend's part of a new toolkit frame.
    virtual void new_frame() = 0;
    struct Drawn {
        bool presented = false;
        std::optional<Screenshot> screenshot;
    };
    // Draws the toolkit's draw data of this frame into a visible window and
    // presents it. With `screenshot`, also the pixels as drawn, before the
    // present; nullopt when they could not be taken in this frame.
    virtual Drawn draw_and_present(int fb_width, int fb_height, const ImVec4& clear, bool screenshot) = 0;
    // The window's pixels are gone or stale whatever the draw data says (a
    // swapchain to be rebuilt): the next visible frame must be drawn.
    virtual bool wants_redraw() const { return false; }
    // Set once the renderer cannot draw any more: the loop ends after the
    // frame and the run returns this text, unless it is a lost device that
    // the loop rebuilds (device_lost).
    virtual std::optional<std::string> failure() const { return std::nullopt; }
    // The failure is a lost device (removed, reset, a lost context): the
    // renderer can be rebuilt on the same window.
    virtual bool device_lost() const { return false; }
    // The font atlas was baked again (another content scale): the next
    // frame draws with the new one.
    virtual void fonts_changed() {}
};

// Makes the renderer anew on the same window after its device was lost: the
// old one and its backend objects are torn down first, so none is left when
// the new one cannot be made. Returns the new renderer, valid until the next
// rebuild or the end of the run.
using RendererRebuilder = std::function<std::expected<FrameRenderer*, std::string>()>;

// The seam of inject_device_loss, taken by the renderers where their present
// (or wait) result and their device creation's result are read: true when
// this one is to report a lost device, or a device that cannot be made.
bool take_injected_device_loss();
bool take_injected_rebuild_failure();

// Logical pixels in physical ones, rounded.
int physical(int logical, float scale);
// The primary monitor's content scale, 1 when GLFW reports none.
float primary_monitor_scale();
float window_scale(GLFWwindow* window);

// Draw data laid out in logical pixels into framebuffer pixels, for a backend
// that ignores FramebufferScale (the Direct3D 12 one of this toolkit version).
void scale_draw_data_to_framebuffer(ImDrawData& data);

struct LoopState {
    GLFWwindow* window = nullptr;
    bool close_pending = false;
    bool repaint_now = false;
    bool damaged = false;  // exposed or resized: the next visible frame is drawn
    // The window's state as last read from the server, read again when it
    // may have changed (see refresh_window_state).
    bool state_stale = true;
    std::uint64_t state_events = 0;
    bool visible = false;
    bool minimised = false;
    // Physical pixels per logical one, and a change the window system reported.
    float scale = 1.0f;
    bool scale_pending = false;
    int min_width = 0, min_height = 0;  // logical, 0: none
};

// What differs per window system (frame_glfw_linux.cpp, frame_glfw_windows.cpp).
//
// Reads `visible` and `minimised`. X11: from the server only when
// `state_stale` is set (a show or hide of ours) or an event that can change
// it arrived since the last read; else as last read. Windows: every time
// (no round trip).
void refresh_window_state(LoopState& state);
// Hides the window, from any state it is in. X11: a minimised window is
// unmapped already, so a plain unmap would leave it to the window manager as
// an icon; it is withdrawn instead.
void hide_platform_window(GLFWwindow* window);
// After the window is created hidden, before it is first shown: what the
// window system reads when it first shows it (the taskbar state), and the
// watch refresh_window_state relies on.
void prepare_platform_window(GLFWwindow* window, const WindowOptions& options);
// The handles FrameWindow gives out: X11's Display* and Window id; on
// Windows no display and the HWND.
void* platform_display();
std::uint64_t platform_window(GLFWwindow* window);
// Gives memory the process freed back to the system where the C library
// keeps it (glibc); nothing where it does not.
void return_freed_memory();
// Before every glfwInit: keeps loaded for the process's life what GLFW
// would unload at each glfwTerminate while the system still runs it.
void hold_window_system_libraries();

// X11: makes window_state_events() count, on this display, the events after
// which the window's map or window-manager state may differ.
void watch_window_state_events(void* x_display);
std::uint64_t window_state_events();

// GLFW itself and the one window; the destructor destroys the window and
// ends GLFW, so it is declared before everything that lives in the window.
class GlfwSession {
public:
    GlfwSession() = default;
    GlfwSession(const GlfwSession&) = delete;
    GlfwSession& operator=(const GlfwSession&) = delete;
    ~GlfwSession();

    // "Pencere sistemi başlatılamadı: ..." on failure.
    [[nodiscard]] std::expected<void, std::string> init();
    // Creates the window hidden, with the options' size limits, icon,
    // position, taskbar state and the cancellable close. `opengl` false: no
    // client API (for Vulkan). Errors start with `failure_prefix`.
    [[nodiscard]] std::expected<void, std::string> open(const WindowOptions& options, bool opengl,
                                                        std::string_view failure_prefix);

    GLFWwindow* window() const { return window_; }
    LoopState& state() { return *state_; }
    std::shared_ptr<FrameWindow> frame_window() const;

private:
    bool initialised_ = false;
    GLFWwindow* window_ = nullptr;
    std::shared_ptr<LoopState> state_;
};

// The last error GLFW reported, "description (GLFW 0x...)".
const std::string& last_glfw_error();

// The toolkit's context with its memory file read at start and written when
// it changed and at the end. Declared before the backends, which need it
// until they are shut down.
class ToolkitContext {
public:
    explicit ToolkitContext(const std::optional<std::filesystem::path>& ini_path);
    ToolkitContext(const ToolkitContext&) = delete;
    ToolkitContext& operator=(const ToolkitContext&) = delete;
    ~ToolkitContext();

    ImGuiContext* get() const { return context_; }
    void save_if_wanted();

private:
    ImGuiContext* context_ = nullptr;
    std::optional<std::filesystem::path> ini_path_;
    std::string ini_written_;
};

// Shuts the toolkit's GLFW backend down when it was started.
struct GlfwBackendGuard {
    bool started = false;
    ~GlfwBackendGuard();
};

// A pointer for callbacks handed out to the program (the texture loader):
// reads null once the run is over, so a late call does nothing.
template <class T>
class RunPointer {
public:
    explicit RunPointer(T* p) : cell_(std::make_shared<T*>(p)) {}
    RunPointer(const RunPointer&) = delete;
    RunPointer& operator=(const RunPointer&) = delete;
    ~RunPointer() { *cell_ = nullptr; }
    void reset(T* p) { *cell_ = p; }
    std::shared_ptr<T* const> cell() const { return cell_; }

private:
    std::shared_ptr<T*> cell_;
};

// Runs the create hook, shows the window when the options ask for it, then
// frames until a close request is not cancelled, the renderer failed or the
// window system is lost, then
// the destroy hook. A lost device is rebuilt with `rebuild`, up to
// kRendererRebuildAttempts times in a row, the frames going on meanwhile
// without drawing; without `rebuild`, or when every attempt failed, it is the
// renderer's failure. Hidden or zero-sized windows run their update and toolkit
// frame (hidden or minimised ones only the update when the hooks say so);
// only drawing and presenting are skipped. So is a visible frame that
// would draw what the window already shows, unless it was exposed or resized,
// the renderer wants a redraw or a screenshot is asked for; a changed frame is
// presented at most about 30 times a second, the last change at the latest
// 33 ms after the previous present.
[[nodiscard]] std::expected<void, std::string> run_frame_loop(GlfwSession& session, ToolkitContext& toolkit,
                                                              const WindowOptions& options, FrameHooks& hooks,
                                                              FrameSetup& setup, FrameRenderer& renderer,
                                                              const RendererRebuilder& rebuild = {});

}  // namespace kantar::frame_detail
