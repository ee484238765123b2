// The frame on Direct3D 12: a GLFW window without a client API, its HWND,
// the chosen DXGI adapter's renderer and the toolkit's GLFW backend in the
// shared loop.
#include <memory>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <backends/imgui_impl_glfw.h>

#include "app/frame/frame_d3d12_windows.hpp"
#include "app/frame/frame_glfw.hpp"

namespace kantar {

using namespace d3d12_detail;

namespace {

std::expected<Candidate, std::string> choose_adapter(IDXGIFactory4* factory, const AdapterSelector& select) {
    auto candidates = enumerate_adapters(factory, true);
    if (!candidates) return std::unexpected(candidates.error());
    std::vector<GpuAdapter> adapters;
    for (const Candidate& c : *candidates) adapters.push_back(c.info);
    auto chosen = select ? select(adapters, true) : select_default_adapter(adapters, true);
    if (!chosen) return std::unexpected(chosen.error());
    if (*chosen >= candidates->size()) return std::unexpected(start_error("seçilen Direct3D 12 aygıtı listede yok"));
    return std::move((*candidates)[*chosen]);
}

// Sized explicitly: the window may still be hidden (0 x 0 would crash).
std::pair<int, int> framebuffer_size(GLFWwindow* window, const WindowOptions& options) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (width <= 0 || height <= 0) return {options.width, options.height};
    return {width, height};
}

}  // namespace

std::expected<void, std::string> run_gpu_window(const WindowOptions& options, FrameHooks hooks,
                                                AdapterSelector select) {
    // Declared in setup order; torn down in reverse, also when a hook throws.
    frame_detail::GlfwSession session;
    if (auto r = session.init(); !r) return r;
    auto factory = create_factory();
    if (!factory) return std::unexpected(factory.error());
    if (auto r = session.open(options, false, "Direct3D 12 penceresi açılamadı"); !r) return r;
    HWND window = glfwGetWin32Window(session.window());
    if (window == nullptr) return std::unexpected(start_error("pencerenin tutamacı alınamadı"));

    auto adapter = choose_adapter(factory->Get(), select);
    if (!adapter) return std::unexpected(adapter.error());

    frame_detail::ToolkitContext toolkit(options.ini_path);
    auto renderer = std::make_unique<D3d12Renderer>();
    const auto [fb_width, fb_height] = framebuffer_size(session.window(), options);
    if (auto r = renderer->create(factory->Get(), adapter->adapter.Get(), window, fb_width, fb_height); !r) return r;
    frame_detail::GlfwBackendGuard glfw_backend;
    if (!ImGui_ImplGlfw_InitForOther(session.window(), true))
        return std::unexpected(start_error("GLFW arka ucu başlatılamadı"));
    glfw_backend.started = true;
    if (auto r = renderer->start_backend(); !r) return r;

    FrameSetup setup;
    setup.context = toolkit.get();
    setup.renderer.backend = "Dx12";
    setup.renderer.details = {{"device_type", adapter->info.device_type},
                              {"driver", adapter->info.driver},
                              {"driver_info", adapter->info.driver_info},
                              {"name", adapter->info.name}};
    frame_detail::RunPointer<D3d12Renderer> live(renderer.get());
    setup.textures = [cell = live.cell()](std::string_view, const RgbaView& image) -> std::optional<ImTextureID> {
        return *cell != nullptr ? (*cell)->upload_texture(image) : std::nullopt;
    };
    setup.window = session.frame_window();

    // After DXGI_ERROR_DEVICE_REMOVED or _RESET the old device's swapchain
    // is let go of first (a window holds one flip-model swapchain), then a
    // new factory sees the adapters as they are now (a driver update or a
    // switch of GPUs changes them) and the same choice picks one again.
    const frame_detail::RendererRebuilder rebuild = [&]() -> std::expected<frame_detail::FrameRenderer*, std::string> {
        live.reset(nullptr);
        renderer.reset();
        auto fresh_factory = create_factory();
        if (!fresh_factory) return std::unexpected(fresh_factory.error());
        auto now = choose_adapter(fresh_factory->Get(), select);
        if (!now) return std::unexpected(now.error());
        auto fresh = std::make_unique<D3d12Renderer>();
        const auto [width, height] = framebuffer_size(session.window(), options);
        if (auto r = fresh->create(fresh_factory->Get(), now->adapter.Get(), window, width, height); !r)
            return std::unexpected(r.error());
        if (auto r = fresh->start_backend(); !r) return std::unexpected(r.error());
        renderer = std::move(fresh);
        live.reset(renderer.get());
        return renderer.get();
    };
    return frame_detail::run_frame_loop(session, toolkit, options, hooks, setup, *renderer, rebuild);
}

}  // namespace kantar
