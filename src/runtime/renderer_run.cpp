/*
 * Turns a renderer choice into the framework's renderer and adapter selector, runs the window on
 * the back end that selects, and keeps one process-wide selected renderer. configured_renderer
 * prefers that selected renderer over the command-line option, writes the result into the options
 * through apply_renderer_options, and returns it. run_window_with_renderer does the same for a
 * given choice and then runs. The selected renderer is an atomic byte that only its first set
 * changes.
 */
#include "runtime/renderer_run.hpp"

#include <atomic>
#include <utility>

#include "app/frame/frame_opengl.hpp"
#include "app/frame/frame_gpu.hpp"

namespace kantar {

namespace {
// 0xFF: not set.
std::atomic<std::uint8_t> g_selected{0xFF};
}  // namespace

// Installed as the adapter selector for Software; with no CPU adapter it returns
// kNoSoftwareAdapterText as the error.
std::expected<std::size_t, std::string> select_warp_adapter(std::span<const GpuAdapter> adapters, bool surface_given) {
    if (auto index = first_cpu_adapter(adapters, surface_given)) return *index;
    return std::unexpected(std::string(kNoSoftwareAdapterText));
}

void apply_renderer_options(GuiOptions& options, RendererChoice choice) {
    // Each case sets adapter_selector too, so a selector left in the options by an earlier call
    // (Software, then Direct3d) is cleared.
    switch (choice) {
        case RendererChoice::Direct3d:
            options.renderer = FrameworkRenderer::Gpu;
            options.adapter_selector = {};
            return;
        case RendererChoice::Software:
            options.renderer = FrameworkRenderer::Gpu;
            options.adapter_selector = &select_warp_adapter;
            return;
        // Auto and OpenGl leave the switch and take the OpenGL settings below; any value outside
        // the enum does the same.
        case RendererChoice::Auto:
        case RendererChoice::OpenGl:
            break;
    }
    options.renderer = FrameworkRenderer::OpenGl;
    options.adapter_selector = {};
}

// A selected renderer wins even when "--renderer" names another one; without either the choice
// stays Auto, which means OpenGL.
RendererChoice configured_renderer(GuiOptions& options, const ArgumentList& args) {
    RendererChoice choice = RendererChoice::Auto;
    if (auto selected = selected_renderer()) {
        choice = *selected;
    } else if (auto parsed = renderer_option(args)) {
        choice = *parsed;
    }
    apply_renderer_options(options, choice);
    return choice;
}

std::expected<void, std::string> run_framework(const GuiOptions& options, FrameHooks hooks) {
    // Only the GPU path takes the adapter selector.
    if (options.renderer == FrameworkRenderer::Gpu)
        return run_gpu_window(options.window, std::move(hooks), options.adapter_selector);
    return run_opengl_window(options.window, std::move(hooks));
}

std::expected<void, std::string> run_window_with_renderer(RendererChoice choice, const WindowOptions& options,
                                                          FrameHooks hooks) {
    // OpenGL with an empty selector is only a starting point; apply_renderer_options overwrites
    // both fields.
    GuiOptions gui{options, FrameworkRenderer::OpenGl, {}};
    apply_renderer_options(gui, choice);
    return run_framework(gui, std::move(hooks));
}

void set_selected_renderer(RendererChoice choice) {
    std::uint8_t expected = 0xFF;
    // The exchange succeeds only while the byte still holds 0xFF, so the first call wins: setting
    // Software and then Direct3d leaves Software.
    g_selected.compare_exchange_strong(expected, static_cast<std::uint8_t>(choice));
}

std::optional<RendererChoice> selected_renderer() {
    const std::uint8_t v = g_selected.load();
    if (v == 0xFF) return std::nullopt;
    return static_cast<RendererChoice>(v);
}

}  // namespace kantar
