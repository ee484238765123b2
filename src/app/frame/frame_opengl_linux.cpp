// GLFW window + OpenGL 3 + the toolkit's GLFW/OpenGL3 backends (built into
// Debian's libimgui.a). The loop waits in glfwWaitEventsTimeout, never spins.
#include "app/frame/frame_opengl.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;

// Holds the text of the latest GLFW error for the start messages; the run clears it first, so a
// failed init or create reports only its own error.
std::string& last_glfw_error() {
    static std::string text;
    return text;
}

// Each error overwrites the last, so only the newest is kept; a null description shows as "?", and
// code 65544 prints as "(GLFW 0x10008)".
void on_glfw_error(int code, const char* description) {
    last_glfw_error() = fmt::format("{} (GLFW {:#x})", description != nullptr ? description : "?", code);
}

// State the loop shares with the frame window, the texture callback and the close callback.
// close_pending is set by a window close or a close request and taken by the next frame;
// repaint_now makes the next wait a poll; textures holds every GL name uploaded, deleted at
// teardown.
struct LoopState {
    GLFWwindow* window = nullptr;
    bool close_pending = false;
    bool repaint_now = false;
    std::vector<GLuint> textures;
};

// Each call locks the weak state first; once teardown drops the last owner, every action does
// nothing and the queries report false, null or 0.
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
        if (auto s = state_.lock()) glfwShowWindow(s->window);
    }
    void hide() override {
        if (auto s = state_.lock()) glfwHideWindow(s->window);
    }
    void restore() override {
        if (auto s = state_.lock()) glfwRestoreWindow(s->window);
    }
    void bring_to_front() override {
        if (auto s = state_.lock()) glfwFocusWindow(s->window);
    }
    // The flag makes the loop's next wait a poll, and the empty event wakes a
    // glfwWaitEventsTimeout already under way.
    void request_repaint() override {
        if (auto s = state_.lock()) {
            s->repaint_now = true;
            glfwPostEmptyEvent();
        }
    }
    // The X display is GLFW's process-wide one, not tied to this window; it is withheld only once
    // the state is gone.
    void* native_display() const override { return state_.lock() ? glfwGetX11Display() : nullptr; }
    std::uint64_t native_window() const override {
        auto s = state_.lock();
        return s ? static_cast<std::uint64_t>(glfwGetX11Window(s->window)) : 0;
    }

private:
    // Weak, so a kept FrameWindow does not keep the state, or the window pointer in it, alive past
    // teardown.
    std::weak_ptr<LoopState> state_;
};

// Needs the window's context current; a null answer from glfwGetString becomes an empty string.
std::string gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}

// Pixels must be exactly width*height*4 bytes, e.g. 24 for a 2x3 image; anything else, or a size
// of 0 or less, returns nullopt without touching GL. The ImTextureID is the GL texture name
// widened to a pointer-sized integer.
std::optional<ImTextureID> upload_texture(LoopState& state, const RgbaView& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return std::nullopt;
    GLint previous = 0;
    // The current binding is saved and put back at the end, so the upload leaves the toolkit's
    // bound texture as it was.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Name 0 means GL made no texture.
    if (texture == 0) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Any pending GL error counts as a failed upload: the texture is deleted and neither tracked
    // nor returned.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return std::nullopt;
    }
    // Tracked so that teardown deletes it while the context is still current.
    state.textures.push_back(texture);
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
}

// Back buffer of the frame just drawn, before the swap.
Screenshot read_back(int width, int height) {
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    // Bytes per row; a width of 800 gives 3200.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * height);
    // Alignment 1 keeps the rows packed at exactly `row` bytes, matching the buffer size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The back buffer, since this runs after drawing but before the swap.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    shot.rgba.resize(bottom_up.size());
    // GL returns the bottom row first, so rows are flipped: with height 600, output row 0 takes
    // source row 599.
    for (int y = 0; y < height; ++y)
        std::memcpy(&shot.rgba[row * y], &bottom_up[row * (height - 1 - y)], row);
    return shot;
}

// Tears down in reverse order whatever was set up, also when a hook throws.
struct Teardown {
    GLFWwindow* window = nullptr;
    ImGuiContext* context = nullptr;
    // Each flag is set only after its backend's init succeeded, so only started backends are shut
    // down.
    bool glfw_backend = false;
    bool gl_backend = false;
    std::shared_ptr<LoopState> state;
    std::optional<std::filesystem::path> ini_path;
    // The settings text last read or written; the destructor writes the file only when the current
    // text differs.
    std::string ini_written;

    // Saves settings, deletes textures and shuts the backends down while window and GL context
    // still exist, then destroys the toolkit context, the window and GLFW itself.
    ~Teardown() {
        if (context != nullptr) {
            // So the save and the shutdowns act on this window's toolkit context, whichever
            // context a hook left current.
            ImGui::SetCurrentContext(context);
            if (ini_path) {
                std::size_t size = 0;
                const char* data = ImGui::SaveIniSettingsToMemory(&size);
                std::string_view now(data, size);
                if (now != ini_written) write_ini_file(*ini_path, now);
            }
            if (state && !state->textures.empty())
                glDeleteTextures(static_cast<GLsizei>(state->textures.size()), state->textures.data());
            if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
            if (glfw_backend) ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext(context);
        }
        state.reset();  // FrameWindow calls do nothing from here on
        if (window != nullptr) glfwDestroyWindow(window);
        // Always reached, because a Teardown is made only after glfwInit succeeded.
        glfwTerminate();
    }
};

}  // namespace

std::expected<void, std::string> run_opengl_window(const WindowOptions& options, FrameHooks hooks) {
    // Cleared so a failure message carries only this run's error.
    last_glfw_error().clear();
    glfwSetErrorCallback(on_glfw_error);
    // A failed init returns before any Teardown exists, so GLFW is not terminated here.
    if (glfwInit() != GLFW_TRUE)
        return std::unexpected(fmt::format("Pencere sistemi başlatılamadı: {}", last_glfw_error()));
    Teardown teardown;

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Created hidden so the size limits, icon, position and taskbar property are set before the
    // first map; it is shown only when options.visible asks.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    // Teardown already exists with no window, so this return still terminates GLFW.
    if (window == nullptr)
        return std::unexpected(fmt::format("OpenGL penceresi açılamadı: {}", last_glfw_error()));
    teardown.window = window;
    auto state = std::make_shared<LoopState>();
    state->window = window;
    teardown.state = state;

    // Only a positive minimum is applied; the other side and both maxima stay free. min_width 400
    // and min_height 0 give 400 by GLFW_DONT_CARE.
    if (options.min_width > 0 || options.min_height > 0)
        glfwSetWindowSizeLimits(window, options.min_width > 0 ? options.min_width : GLFW_DONT_CARE,
                                options.min_height > 0 ? options.min_height : GLFW_DONT_CARE, GLFW_DONT_CARE,
                                GLFW_DONT_CARE);
    // The icon is used only when square and exactly sized: icon_size 32 needs 4096 bytes.
    if (options.icon_size > 0 &&
        options.icon_rgba.size() == static_cast<std::size_t>(options.icon_size) * options.icon_size * 4) {
        GLFWimage icon{options.icon_size, options.icon_size, const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    if (options.position) glfwSetWindowPos(window, options.position->first, options.position->second);
    if (!options.show_in_taskbar) {
        // Set before the first map, so the window manager reads it when it manages the window.
        Display* display = glfwGetX11Display();
        const ::Window xid = glfwGetX11Window(window);
        // Append mode adds the skip state to any states already on the property instead of
        // replacing them.
        Atom skip = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
        XChangeProperty(display, xid, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<unsigned char*>(&skip), 1);
    }

    // The context must be current before the OpenGL backend starts and before gl_string reads the
    // renderer strings.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);  // pacing is ours; a blocking swap must not stall the hidden-window frames
    // The close callback captures nothing, so it reaches the state through the window's user
    // pointer.
    glfwSetWindowUserPointer(window, state.get());
    // A close from the window system becomes a request of the next frame,
    // which the callback may cancel.
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
        static_cast<LoopState*>(glfwGetWindowUserPointer(w))->close_pending = true;
        // GLFW's close flag is cleared at once; whether the window really closes is decided by the
        // frame, which may cancel.
        glfwSetWindowShouldClose(w, GLFW_FALSE);
    });

    IMGUI_CHECKVERSION();
    teardown.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // never the current folder; saved by hand below
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    teardown.ini_path = options.ini_path;
    if (options.ini_path) {
        // The text read is kept as ini_written, so teardown rewrites the file only if the settings
        // changed since loading.
        teardown.ini_written = read_ini_file(*options.ini_path);
        ImGui::LoadIniSettingsFromMemory(teardown.ini_written.data(), teardown.ini_written.size());
    }
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true))
        return std::unexpected(std::string("OpenGL penceresi açılamadı: GLFW arka ucu başlatılamadı"));
    teardown.glfw_backend = true;
    // GLSL 1.30 is the shading language of OpenGL 3.0, the context version asked for above.
    if (!ImGui_ImplOpenGL3_Init("#version 130"))
        return std::unexpected(std::string("OpenGL penceresi açılamadı: OpenGL 3 arka ucu başlatılamadı"));
    teardown.gl_backend = true;

    FrameSetup setup;
    setup.context = teardown.context;
    setup.renderer.backend = "OpenGL";
    setup.renderer.details = {
        {"name", gl_string(GL_RENDERER)}, {"vendor", gl_string(GL_VENDOR)}, {"version", gl_string(GL_VERSION)}};
    // Weak, so a texture callback kept past the run returns nullopt instead of uploading into
    // freed state.
    std::weak_ptr<LoopState> weak = state;
    setup.textures = [weak](std::string_view, const RgbaView& image) -> std::optional<ImTextureID> {
        auto s = weak.lock();
        return s ? upload_texture(*s, image) : std::nullopt;
    };
    setup.window = std::make_shared<GlfwFrameWindow>(state);

    if (options.visible) glfwShowWindow(window);
    // The create hook runs once before the first frame, after the window is shown when it was
    // asked to be visible.
    if (hooks.create) hooks.create(setup);

    // A screenshot read in one frame is handed to the next frame's facts; the wanted flag survives
    // hidden frames until a frame is drawn.
    std::optional<Screenshot> screenshot_ready;
    bool screenshot_wanted = false;
    Clock::time_point deadline = Clock::now();  // the first frame comes at once
    for (std::uint64_t number = 1;; ++number) {
        // Time left until the deadline, never negative; wait_limit can only shorten it: a deadline
        // 40 ms away with a 10 ms limit waits 10 ms.
        Clock::duration wait = std::max(deadline - Clock::now(), Clock::duration::zero());
        if (hooks.wait_limit)
            if (auto limit = hooks.wait_limit()) wait = std::min<Clock::duration>(wait, *limit);
        if (wait > Clock::duration::zero() && !state->repaint_now)
            glfwWaitEventsTimeout(std::chrono::duration<double>(wait).count());
        else
            glfwPollEvents();
        if (hooks.after_wait) hooks.after_wait();
        // Cleared after the wait, so a repaint asked during this frame's update makes the next
        // wait a poll.
        state->repaint_now = false;
        // The pacing counts from the frame's start, so a frame that takes
        // 10 ms still leaves the next one 100 ms after this one began.
        const Clock::time_point frame_start = Clock::now();

        Frame::Facts facts;
        facts.number = number;
        // Taking the flag hands each close request to exactly one frame.
        facts.close_requested = std::exchange(state->close_pending, false);
        facts.visible = glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
        facts.minimised = glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE;
        facts.screenshot = std::exchange(screenshot_ready, std::nullopt);
        // Kept before the facts move into the frame, for the drawing choice below.
        const bool visible = facts.visible;
        Frame frame(std::move(facts), setup);

        // The renderer backend first, then the platform backend, then the toolkit's frame.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        if (hooks.update) hooks.update(frame);
        ImGui::Render();

        const Frame::Requests& req = frame.requests();
        // A request stays until a drawn frame reads it back.
        screenshot_wanted = screenshot_wanted || req.screenshot;
        int fb_width = 0, fb_height = 0;
        // A size of 0, as when minimised, skips drawing like a hidden window.
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        // A hidden window still ran its update and the toolkit's frame; only
        // drawing and the swap are skipped.
        if (visible && fb_width > 0 && fb_height > 0) {
            glViewport(0, 0, fb_width, fb_height);
            const ImVec4& c = options.clear_colour;
            glClearColor(c.x, c.y, c.z, c.w);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (screenshot_wanted) {
                screenshot_ready = read_back(fb_width, fb_height);
                screenshot_wanted = false;
            }
            glfwSwapBuffers(window);
        }

        // ini_written is updated too, so teardown does not write the same text again.
        if (io.WantSaveIniSettings && options.ini_path) {
            std::size_t size = 0;
            const char* data = ImGui::SaveIniSettingsToMemory(&size);
            teardown.ini_written.assign(data, size);
            write_ini_file(*options.ini_path, teardown.ini_written);
        }
        // Cleared even without a path, so the toolkit's request does not stay set.
        io.WantSaveIniSettings = false;

        // A close that is not cancelled ends the loop before this frame's hide and show are
        // applied.
        if (frame.close_requested() && !req.cancel_close) break;
        // Hide comes before show, so a frame asking both leaves the window shown.
        if (req.hide) glfwHideWindow(window);
        if (req.show) {
            glfwShowWindow(window);
            // A shown window that is still iconified is restored, then focused.
            if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) glfwRestoreWindow(window);
            glfwFocusWindow(window);
        }
        // The next frame comes after the smaller of frame_interval and repaint_after, counted from
        // this frame's start: 100 ms and 16 ms give 16 ms; a longer repaint_after cannot delay it.
        deadline = frame_start + std::min(options.frame_interval, req.repaint_after.value_or(options.frame_interval));
        // A requested close reaches the next frame as close_requested, which may still cancel it.
        if (req.close) state->close_pending = true;
        // A requested close or a screenshot awaiting delivery makes the next frame come at once.
        if (req.close || screenshot_ready) deadline = Clock::now();
    }
    // Runs before Teardown's destructor, so the window, GL context and toolkit context still
    // exist.
    if (hooks.destroy) hooks.destroy();
    return {};
}

}  // namespace kantar
