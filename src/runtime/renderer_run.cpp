#include "runtime/renderer_run.hpp"

#include <atomic>

#include "app/frame/frame_opengl.hpp"
#include "app/frame/frame_vulkan.hpp"

namespace kantar {

namespace {
// 0xFF: not set.
std::atomic<std::uint8_t> g_selected{0xFF};
}  // namespace

std::expected<std::size_t, std::string> select_software_adapter(std::span<const GpuAdapter> adapters,
                                                                bool surface_given) {
    if (auto index = first_cpu_adapter(adapters, surface_given)) return *index;
    return std::unexpected(std::string("Windows yazılımsal Direct3D görüntüleyicisi (WARP) kullanılamıyor."));
}

std::expected<void, std::string> run_window_with_renderer(RendererChoice choice, const WindowOptions& options,
                                                          FrameHooks hooks) {
    switch (choice) {
        case RendererChoice::Auto:
        case RendererChoice::OpenGl:
            return run_opengl_window(options, std::move(hooks));
        case RendererChoice::Direct3d:
            return run_vulkan_window(options, std::move(hooks));
        case RendererChoice::Software:
            return run_vulkan_window(options, std::move(hooks), &select_software_adapter);
    }
    return std::unexpected(std::string("Geçersiz görüntüleme seçeneği"));
}

void set_selected_renderer(RendererChoice choice) {
    std::uint8_t expected = 0xFF;
    g_selected.compare_exchange_strong(expected, static_cast<std::uint8_t>(choice));
}

std::optional<RendererChoice> selected_renderer() {
    const std::uint8_t v = g_selected.load();
    if (v == 0xFF) return std::nullopt;
    return static_cast<RendererChoice>(v);
}

}  // namespace kantar
