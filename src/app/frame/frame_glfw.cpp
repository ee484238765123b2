// The GLFW window and the paced loop both renderers share. The loop waits in
// glfwWaitEventsTimeout, never spins.
#include "app/frame/frame_glfw.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <fmt/format.h>

#include "app/frame/draw_snapshot.hpp"

namespace kantar::frame_detail {
namespace {

using Clock = std::chrono::steady_clock;

// At most about 30 presents a second, however fast the frames come.
constexpr auto kMinPresentGap = std::chrono::milliseconds(33);

std::string& glfw_error_text() {
    static std::string text;
    return text;
}

void on_glfw_error(int code, const char* description) {
    glfw_error_text() = fmt::format("{} (GLFW {:#x})", description != nullptr ? description : "?", code);
}

class GlfwFrameWindow final : public FrameWindow {
public:
    explicit GlfwFrameWindow(std::shared_ptr<LoopState> state) : state_(std::move(state)) {}

    bool is_visible() const override {
        auto s = state_.lock();
        return s && glfwGetWindowAttrib(s->window, GLFW_VISIBLE) == GLFW_TRUE;
    }
    bool is_minimised() const override {
        auto s = state_.lock();
        return s && glfwGetWindowAttrib(s->window, GLFW_ICONIFIED) == GLFW_TRUE;
    }
    void show() override {
        if (auto s = state_.lock()) {
            glfwShowWindow(s->window);
            s->state_stale = true;
        }
    }
    void hide() override {
        if (auto s = state_.lock()) {
            hide_platform_window(s->window);
            s->state_stale = true;
        }
    }
    void restore() override {
        if (auto s = state_.lock()) {
            glfwRestoreWindow(s->window);
            s->state_stale = true;
        }
    }
    void bring_to_front() override {
        if (auto s = state_.lock()) glfwFocusWindow(s->window);
    }
    void request_repaint() override {
        if (auto s = state_.lock()) {
            s->repaint_now = true;
            glfwPostEmptyEvent();
        }
    }
    void* native_display() const override { return state_.lock() ? platform_display() : nullptr; }
    std::uint64_t native_window() const override {
        auto s = state_.lock();
        return s ? platform_window(s->window) : 0;
    }

private:
    std::weak_ptr<LoopState> state_;
};

// Once the renderer holds the font atlas as its texture, the atlas' RGBA
// pixels and the font files it was baked from are not needed again; the
// memory the start-up freed goes back to the system. Only the alpha pixels
// are kept (a fifth of what was there), for a renderer rebuilt after a lost
// device, which uploads the same glyphs again.
bool release_uploaded_font_atlas(std::vector<unsigned char>& kept_alpha) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr || atlas->TexID == nullptr || atlas->Locked) return false;
    if (atlas->TexPixelsAlpha8 != nullptr && atlas->TexWidth > 0 && atlas->TexHeight > 0)
        kept_alpha.assign(atlas->TexPixelsAlpha8,
                          atlas->TexPixelsAlpha8 +
                              static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight));
    atlas->ClearTexData();
    atlas->ClearInputData();
    return_freed_memory();
    return true;
}

// Gives the atlas its pixels back for the new renderer's font upload (its
// font files are gone, so it could not be baked again).
void restore_font_atlas(const std::vector<unsigned char>& kept_alpha) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr || atlas->Locked || kept_alpha.empty() || atlas->TexPixelsAlpha8 != nullptr) return;
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(kept_alpha.size()));
    std::memcpy(atlas->TexPixelsAlpha8, kept_alpha.data(), kept_alpha.size());
    atlas->TexID = nullptr;  // released again once the new renderer has it
}

std::atomic<int> g_injected_losses{0};
std::atomic<int> g_injected_rebuild_failures{0};

bool take_one(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

}  // namespace

int physical(int logical, float scale) { return static_cast<int>(std::lround(static_cast<float>(logical) * scale)); }

// The content scale GLFW reports (the system's display scale on Windows,
// Xft.dpi / 96 on X11), 1 when it reports none.
float primary_monitor_scale() {
    float x = 0.0f, y = 0.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0.0f ? x : 1.0f;
}
float window_scale(GLFWwindow* window) {
    float x = 0.0f, y = 0.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0.0f ? x : 1.0f;
}

namespace {

void apply_size_limits(const LoopState& state) {
    if (state.min_width > 0 || state.min_height > 0)
        glfwSetWindowSizeLimits(state.window,
                                state.min_width > 0 ? physical(state.min_width, state.scale) : GLFW_DONT_CARE,
                                state.min_height > 0 ? physical(state.min_height, state.scale) : GLFW_DONT_CARE,
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// Keeps the window's logical size (and minimum) at a new scale; false when the
// scale is the one in force.
bool rescale_window(LoopState& state, float scale) {
    if (scale == state.scale) return false;
    int width = 0, height = 0;
    glfwGetWindowSize(state.window, &width, &height);
    const float ratio = scale / state.scale;
    state.scale = scale;
    apply_size_limits(state);
    // A minimised window has no size to keep; it keeps the one it had.
    if (width > 0 && height > 0)
        glfwSetWindowSize(state.window, static_cast<int>(std::lround(static_cast<float>(width) * ratio)),
                          static_cast<int>(std::lround(static_cast<float>(height) * ratio)));
    return true;
}

// The backend read the window in physical pixels; the toolkit lays out in
// logical ones and the renderers draw them at the framebuffer scale. A
// minimised window (size 0) keeps the framebuffer scale of its last frame.
void to_logical_pixels(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    if (scale == 1.0f || io.DisplaySize.x <= 0.0f || io.DisplaySize.y <= 0.0f) return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

}  // namespace

void scale_draw_data_to_framebuffer(ImDrawData& data) {
    const ImVec2 s = data.FramebufferScale;
    if (s.x == 1.0f && s.y == 1.0f) return;
    for (int n = 0; n < data.CmdListsCount; ++n)
        for (ImDrawVert& v : data.CmdLists[n]->VtxBuffer) v.pos = ImVec2(v.pos.x * s.x, v.pos.y * s.y);
    data.ScaleClipRects(s);
    data.DisplayPos = ImVec2(data.DisplayPos.x * s.x, data.DisplayPos.y * s.y);
    data.DisplaySize = ImVec2(data.DisplaySize.x * s.x, data.DisplaySize.y * s.y);
    data.FramebufferScale = ImVec2(1.0f, 1.0f);
}

const std::string& last_glfw_error() { return glfw_error_text(); }

bool take_injected_device_loss() { return take_one(g_injected_losses); }
bool take_injected_rebuild_failure() { return take_one(g_injected_rebuild_failures); }

}  // namespace kantar::frame_detail

namespace kantar {

void inject_device_loss(int presents, int failed_rebuilds) {
    frame_detail::g_injected_losses = std::max(presents, 0);
    frame_detail::g_injected_rebuild_failures = std::max(failed_rebuilds, 0);
}

void prepare_window_system() {
    // GLFW loads the GL or Vulkan driver only when a window asks for it.
    glfwSetErrorCallback(frame_detail::on_glfw_error);
    frame_detail::hold_window_system_libraries();
    (void)glfwInit();
}

float primary_content_scale() { return frame_detail::primary_monitor_scale(); }

}  // namespace kantar

namespace kantar::frame_detail {

GlfwSession::~GlfwSession() {
    state_.reset();  // FrameWindow calls do nothing from here on
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (initialised_) glfwTerminate();
}

std::expected<void, std::string> GlfwSession::init() {
    glfw_error_text().clear();
    glfwSetErrorCallback(on_glfw_error);
    hold_window_system_libraries();
    if (glfwInit() != GLFW_TRUE)
        return std::unexpected(fmt::format("Pencere sistemi başlatılamadı: {}", glfw_error_text()));
    initialised_ = true;
    return {};
}

std::expected<void, std::string> GlfwSession::open(const WindowOptions& options, bool opengl,
                                                   std::string_view failure_prefix) {
    glfwDefaultWindowHints();
    if (opengl) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    } else {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
    // Opened at the primary monitor's scale; a window the system put on
    // another monitor is resized to that one's below.
    const float opening_scale = primary_monitor_scale();
    window_ = glfwCreateWindow(physical(options.width, opening_scale), physical(options.height, opening_scale),
                               options.title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) return std::unexpected(fmt::format("{}: {}", failure_prefix, glfw_error_text()));
    state_ = std::make_shared<LoopState>();
    state_->window = window_;
    state_->scale = opening_scale;
    state_->min_width = options.min_width;
    state_->min_height = options.min_height;
    apply_size_limits(*state_);
    if (options.icon_size > 0 && options.icon_rgba.size() == static_cast<std::size_t>(options.icon_size) *
                                                                 static_cast<std::size_t>(options.icon_size) * 4) {
        GLFWimage icon{options.icon_size, options.icon_size, const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(window_, 1, &icon);
    }
    if (options.position) glfwSetWindowPos(window_, options.position->first, options.position->second);
    (void)rescale_window(*state_, window_scale(window_));
    prepare_platform_window(window_, options);

    glfwSetWindowUserPointer(window_, state_.get());
    // A close from the window system becomes a request of the next frame,
    // which the callback may cancel.
    glfwSetWindowCloseCallback(window_, [](GLFWwindow* w) {
        static_cast<LoopState*>(glfwGetWindowUserPointer(w))->close_pending = true;
        glfwSetWindowShouldClose(w, GLFW_FALSE);
    });
    // The window system lost the window's pixels, or their size changed.
    glfwSetWindowRefreshCallback(
        window_, [](GLFWwindow* w) { static_cast<LoopState*>(glfwGetWindowUserPointer(w))->damaged = true; });
    glfwSetFramebufferSizeCallback(
        window_, [](GLFWwindow* w, int, int) { static_cast<LoopState*>(glfwGetWindowUserPointer(w))->damaged = true; });
    // Another monitor or display setting: handled between two frames.
    glfwSetWindowContentScaleCallback(window_, [](GLFWwindow* w, float, float) {
        static_cast<LoopState*>(glfwGetWindowUserPointer(w))->scale_pending = true;
    });
    return {};
}

std::shared_ptr<FrameWindow> GlfwSession::frame_window() const { return std::make_shared<GlfwFrameWindow>(state_); }

ToolkitContext::ToolkitContext(const std::optional<std::filesystem::path>& ini_path) : ini_path_(ini_path) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // never the current folder; saved by hand
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (ini_path_) {
        ini_written_ = read_ini_file(*ini_path_);
        ImGui::LoadIniSettingsFromMemory(ini_written_.data(), ini_written_.size());
    }
}

ToolkitContext::~ToolkitContext() {
    ImGui::SetCurrentContext(context_);
    if (ini_path_) {
        std::size_t size = 0;
        const char* data = ImGui::SaveIniSettingsToMemory(&size);
        std::string_view now(data, size);
        if (now != ini_written_) write_ini_file(*ini_path_, now);
    }
    ImGui::DestroyContext(context_);
}

void ToolkitContext::save_if_wanted() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.WantSaveIniSettings && ini_path_) {
        std::size_t size = 0;
        const char* data = ImGui::SaveIniSettingsToMemory(&size);
        ini_written_.assign(data, size);
        write_ini_file(*ini_path_, ini_written_);
    }
    io.WantSaveIniSettings = false;
}

GlfwBackendGuard::~GlfwBackendGuard() {
    if (started) ImGui_ImplGlfw_Shutdown();
}

std::expected<void, std::string> run_frame_loop(GlfwSession& session, ToolkitContext& toolkit,
                                                const WindowOptions& options, FrameHooks& hooks, FrameSetup& setup,
                                                FrameRenderer& first_renderer, const RendererRebuilder& rebuild) {
    GLFWwindow* window = session.window();
    LoopState& state = session.state();
    const auto lost = [&] { return hooks.window_system_lost && hooks.window_system_lost(); };
    setup.content_scale = state.scale;
    // Mapped only after the create hook: it may wait seconds (for a tray
    // host at login), and a mapped window that draws nothing looks frozen.
    if (hooks.create) hooks.create(setup);
    if (options.visible && !lost()) {
        glfwShowWindow(window);
        state.state_stale = true;
    }

    std::optional<Screenshot> screenshot_ready;
    bool screenshot_wanted = false;
    Clock::time_point deadline = Clock::now();  // the first frame comes at once
    DrawSnapshot shown;                         // what the window shows, empty when unknown
    int shown_width = 0, shown_height = 0;
    Clock::time_point last_present{};
    std::uint64_t presented = 0;
    bool present_pending = false;
    bool atlas_released = false;
    std::vector<unsigned char> atlas_alpha;
    // Null while a lost device waits for its rebuild.
    FrameRenderer* renderer = &first_renderer;
    struct LostDevice {
        std::string text;
        int attempts = 0;
        Clock::time_point next_attempt;
    };
    std::optional<LostDevice> lost_device;
    const auto fail_run = [&](std::string text) -> std::expected<void, std::string> {
        if (hooks.renderer_failed) hooks.renderer_failed(text);
        if (hooks.destroy) hooks.destroy();
        return std::unexpected(std::move(text));
    };
    for (std::uint64_t number = 1;; ++number) {
        Clock::duration wait = std::max(deadline - Clock::now(), Clock::duration::zero());
        if (hooks.wait_limit)
            if (auto limit = hooks.wait_limit()) wait = std::min<Clock::duration>(wait, *limit);
        if (wait > Clock::duration::zero() && !state.repaint_now)
            glfwWaitEventsTimeout(std::chrono::duration<double>(wait).count());
        else
            glfwPollEvents();
        if (hooks.after_wait) hooks.after_wait();
        if (lost()) break;
        state.repaint_now = false;
        // The pacing counts from the frame's start, so a frame that takes
        // 10 ms still leaves the next one 100 ms after this one began.
        const Clock::time_point frame_start = Clock::now();

        if (std::exchange(state.scale_pending, false) && rescale_window(state, window_scale(window))) {
            setup.content_scale = state.scale;
            if (hooks.content_scale_changed) hooks.content_scale_changed(state.scale);
            if (renderer != nullptr) renderer->fonts_changed();
            atlas_released = false;
            state.damaged = true;
        }

        refresh_window_state(state);
        Frame::Facts facts;
        facts.number = number;
        facts.close_requested = std::exchange(state.close_pending, false);
        facts.visible = state.visible;
        facts.minimised = state.minimised;
        facts.screenshot = std::exchange(screenshot_ready, std::nullopt);
        facts.presented = presented;
        const bool visible = facts.visible;
        const bool toolkit_frame = hooks.toolkit_frame_when_hidden || (visible && !facts.minimised);
        Frame frame(std::move(facts), setup);

        if (toolkit_frame) {
            if (renderer != nullptr) renderer->new_frame();
            ImGui_ImplGlfw_NewFrame();
            if (lost()) break;  // the sizes just read are not real
            to_logical_pixels(state.scale);
            ImGui::NewFrame();
            if (hooks.update) hooks.update(frame);
            ImGui::Render();
        } else if (hooks.update) {
            hooks.update(frame);
        }

        const Frame::Requests& req = frame.requests();
        screenshot_wanted = screenshot_wanted || req.screenshot;
        int fb_width = 0, fb_height = 0;
        if (toolkit_frame && visible) glfwGetFramebufferSize(window, &fb_width, &fb_height);
        // A hidden window still ran its update (and the toolkit's frame,
        // unless the hooks do without it); only drawing and presenting are skipped.
        present_pending = false;
        if (renderer != nullptr && toolkit_frame && visible && fb_width > 0 && fb_height > 0 && !lost()) {
            const ImDrawData& data = *ImGui::GetDrawData();
            const bool forced = screenshot_wanted || std::exchange(state.damaged, false) || renderer->wants_redraw() ||
                                fb_width != shown_width || fb_height != shown_height;
            const bool changed = forced || !shown.same_as(data);
            const Clock::time_point now = Clock::now();
            if (changed && (forced || now - last_present >= kMinPresentGap)) {
                // Taken before drawing: the Vulkan renderer rewrites the command lists.
                shown.store(data);
                FrameRenderer::Drawn drawn =
                    renderer->draw_and_present(fb_width, fb_height, options.clear_colour, screenshot_wanted);
                if (drawn.presented) {
                    ++presented;
                    last_present = now;
                    shown_width = fb_width;
                    shown_height = fb_height;
                } else {
                    shown.clear();
                }
                screenshot_ready = std::move(drawn.screenshot);
                if (screenshot_ready) screenshot_wanted = false;
            } else {
                present_pending = changed;
            }
        } else {
            // Shown again later, the window needs a full frame.
            shown.clear();
        }

        if (!atlas_released && renderer != nullptr) atlas_released = release_uploaded_font_atlas(atlas_alpha);
        toolkit.save_if_wanted();

        if (lost()) break;
        if (renderer != nullptr) {
            if (auto failed = renderer->failure()) {
                if (!rebuild || !renderer->device_lost()) return fail_run(std::move(*failed));
                lost_device = LostDevice{std::move(*failed), 0, Clock::now()};
            }
        }
        if (lost_device && Clock::now() >= lost_device->next_attempt) {
            RendererRebuild attempt;
            attempt.lost = lost_device->text;
            attempt.attempt = ++lost_device->attempts;
            renderer = nullptr;  // the rebuild tears the old one down first
            if (auto made = rebuild()) {
                renderer = *made;
                restore_font_atlas(atlas_alpha);
                atlas_released = false;
                shown.clear();
                state.damaged = true;
                lost_device.reset();
            } else {
                attempt.error = std::move(made).error();
            }
            if (hooks.renderer_rebuilt) hooks.renderer_rebuilt(attempt);
            if (attempt.error) {
                if (attempt.attempt >= kRendererRebuildAttempts)
                    return fail_run(fmt::format("{}; görüntüleyici {} kez yeniden kurulamadı: {}", attempt.lost,
                                                attempt.attempt, *attempt.error));
                lost_device->next_attempt = Clock::now() + kRendererRebuildRetry;
            }
        }
        if (frame.close_requested() && !req.cancel_close) break;
        if (req.hide) {
            hide_platform_window(window);
            state.state_stale = true;
        }
        if (req.show) {
            glfwShowWindow(window);
            state.state_stale = true;
            if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) glfwRestoreWindow(window);
            glfwFocusWindow(window);
        }
        deadline = frame_start + std::min(options.frame_interval, req.repaint_after.value_or(options.frame_interval));
        if (req.close) state.close_pending = true;
        if (present_pending) deadline = std::min(deadline, last_present + kMinPresentGap);
        if (req.close || screenshot_ready) deadline = Clock::now();
        if (lost_device) deadline = std::min(deadline, lost_device->next_attempt);
    }
    if (hooks.destroy) hooks.destroy();
    return {};
}

}  // namespace kantar::frame_detail
