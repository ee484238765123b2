// The frame on Direct3D 12: a GLFW window without a client API, its HWND,
// the chosen DXGI adapter's renderer and the toolkit's GLFW backend in the
// shared loop.
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <backends/imgui_impl_glfw.h>

#include "app/frame/frame_d3d12_windows.hpp"
#include "app/frame/frame_glfw.hpp"

namespace kantar {

using namespace d3d12_detail;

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

    auto candidates = enumerate_adapters(factory->Get(), true);
    if (!candidates) return std::unexpected(candidates.error());
    std::vector<GpuAdapter> adapters;
    for (const Candidate& c : *candidates) adapters.push_back(c.info);
    auto chosen = select ? select(adapters, true) : select_default_adapter(adapters, true);
    if (!chosen) return std::unexpected(chosen.error());
    if (*chosen >= candidates->size()) return std::unexpected(start_error("seçilen Direct3D 12 aygıtı listede yok"));
    const Candidate& adapter = (*candidates)[*chosen];

    frame_detail::ToolkitContext toolkit(options.ini_path);
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(session.window(), &fb_width, &fb_height);
    // Sized explicitly: the window may still be hidden (0 x 0 would crash).
    if (fb_width <= 0 || fb_height <= 0) {
        fb_width = options.width;
        fb_height = options.height;
    }
    D3d12Renderer renderer;
    if (auto r = renderer.create(factory->Get(), adapter.adapter.Get(), window, fb_width, fb_height); !r) return r;
    frame_detail::GlfwBackendGuard glfw_backend;
    if (!ImGui_ImplGlfw_InitForOther(session.window(), true))
        return std::unexpected(start_error("GLFW arka ucu başlatılamadı"));
    glfw_backend.started = true;
    if (auto r = renderer.start_backend(); !r) return r;

    FrameSetup setup;
    setup.context = toolkit.get();
    setup.renderer.backend = "Dx12";
    setup.renderer.details = {{"device_type", adapter.info.device_type},
                              {"driver", adapter.info.driver},
                              {"driver_info", adapter.info.driver_info},
                              {"name", adapter.info.name}};
    frame_detail::RunPointer<D3d12Renderer> live(&renderer);
    setup.textures = [cell = live.cell()](std::string_view, const RgbaView& image) -> std::optional<ImTextureID> {
        return *cell != nullptr ? (*cell)->upload_texture(image) : std::nullopt;
    };
    setup.window = session.frame_window();

    return frame_detail::run_frame_loop(session, toolkit, options, hooks, setup, renderer);
}

}  // namespace kantar
