// The frame on OpenGL 3: a GLFW window with a GL context and the toolkit's
// GLFW/OpenGL3 backends, in the shared loop: GLX on Linux, WGL on Windows.
#include "app/frame/frame_opengl.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// GLFW includes the system's OpenGL headers, with the macros they need on
// Windows; glext.h for what came after OpenGL 1.1 (GL_CLAMP_TO_EDGE).
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "app/frame/frame_glfw.hpp"

namespace kantar {
namespace {

using frame_detail::FrameRenderer;
using frame_detail::take_injected_device_loss;
using frame_detail::take_injected_rebuild_failure;

std::string gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}

// Back buffer of the frame just drawn, before the swap.
Screenshot read_back(int width, int height) {
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    shot.rgba.resize(bottom_up.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(&shot.rgba[row * static_cast<std::size_t>(y)],
                    &bottom_up[row * static_cast<std::size_t>(height - 1 - y)], row);
    return shot;
}

class OpenGlRenderer final : public FrameRenderer {
public:
    explicit OpenGlRenderer(GLFWwindow* window) : window_(window) {}
    OpenGlRenderer(const OpenGlRenderer&) = delete;
    OpenGlRenderer& operator=(const OpenGlRenderer&) = delete;
    ~OpenGlRenderer() override {
        if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        if (backend_started) ImGui_ImplOpenGL3_Shutdown();
    }

    bool backend_started = false;

    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
    void fonts_changed() override {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        (void)ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    Drawn draw_and_present(int fb_width, int fb_height, const ImVec4& c, bool screenshot) override {
        glViewport(0, 0, fb_width, fb_height);
        glClearColor(c.x, c.y, c.z, c.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        Drawn drawn;
        if (screenshot) drawn.screenshot = read_back(fb_width, fb_height);
        glfwSwapBuffers(window_);
        // Without the robustness extensions GL tells of no reset: a lost
        // context comes only through the seam, and its rebuild makes the
        // backend's objects and the textures anew in the same context.
        if (take_injected_device_loss()) {
            lost_ = "OpenGL görüntüleyicisi çalışırken durdu: bağlam kayboldu";
            return {};
        }
        drawn.presented = true;
        return drawn;
    }

    std::optional<std::string> failure() const override { return lost_; }
    bool device_lost() const override { return lost_.has_value(); }

    std::optional<ImTextureID> upload_texture(const RgbaView& image) {
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
            return std::nullopt;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint texture = 0;
        glGenTextures(1, &texture);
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
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return std::nullopt;
        }
        textures_.push_back(texture);
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
    }

private:
    GLFWwindow* window_;
    std::vector<GLuint> textures_;
    std::optional<std::string> lost_;
};

// The toolkit's OpenGL3 backend in the window's context, with its renderer.
std::expected<std::unique_ptr<OpenGlRenderer>, std::string> make_renderer(GLFWwindow* window) {
    auto renderer = std::make_unique<OpenGlRenderer>(window);
    if (take_injected_rebuild_failure() || !ImGui_ImplOpenGL3_Init("#version 130"))
        return std::unexpected(std::string("OpenGL penceresi açılamadı: OpenGL 3 arka ucu başlatılamadı"));
    renderer->backend_started = true;
    return renderer;
}

}  // namespace

std::expected<void, std::string> run_opengl_window(const WindowOptions& options, FrameHooks hooks) {
    // Declared in setup order; torn down in reverse, also when a hook throws.
    frame_detail::GlfwSession session;
    if (auto r = session.init(); !r) return r;
    if (auto r = session.open(options, true, "OpenGL penceresi açılamadı"); !r) return r;
    glfwMakeContextCurrent(session.window());
    glfwSwapInterval(0);  // pacing is ours; a blocking swap must not stall the hidden-window frames

    frame_detail::ToolkitContext toolkit(options.ini_path);
    frame_detail::GlfwBackendGuard glfw_backend;
    if (!ImGui_ImplGlfw_InitForOpenGL(session.window(), true))
        return std::unexpected(std::string("OpenGL penceresi açılamadı: GLFW arka ucu başlatılamadı"));
    glfw_backend.started = true;
    auto made = make_renderer(session.window());
    if (!made) return std::unexpected(made.error());
    std::unique_ptr<OpenGlRenderer> renderer = std::move(*made);

    FrameSetup setup;
    setup.context = toolkit.get();
    setup.renderer.backend = "OpenGL";
    setup.renderer.details = {
        {"name", gl_string(GL_RENDERER)}, {"vendor", gl_string(GL_VENDOR)}, {"version", gl_string(GL_VERSION)}};
    frame_detail::RunPointer<OpenGlRenderer> live(renderer.get());
    setup.textures = [cell = live.cell()](std::string_view, const RgbaView& image) -> std::optional<ImTextureID> {
        return *cell != nullptr ? (*cell)->upload_texture(image) : std::nullopt;
    };
    setup.window = session.frame_window();

    // The context stays: GLFW makes it with the window, and the window stays.
    const frame_detail::RendererRebuilder rebuild = [&]() -> std::expected<frame_detail::FrameRenderer*, std::string> {
        live.reset(nullptr);
        renderer.reset();
        auto fresh = make_renderer(session.window());
        if (!fresh) return std::unexpected(fresh.error());
        renderer = std::move(*fresh);
        live.reset(renderer.get());
        return renderer.get();
    };
    return frame_detail::run_frame_loop(session, toolkit, options, hooks, setup, *renderer, rebuild);
}

}  // namespace kantar
