// The renderer settings of the framework: which renderer a choice runs on
// (OpenGL, or the GPU abstraction: Vulkan on Linux, Direct3D 12 on Windows),
// the software adapter, and the process-wide renderer the check at start selected. The
// main window and the check window configure and run through the same functions.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "app/frame/frame.hpp"
#include "app/frame/frame_gpu.hpp"
#include "runtime/command_line.hpp"
#include "runtime/renderer_choice.hpp"

namespace kantar {

enum class FrameworkRenderer { OpenGl, Gpu };

// The framework's options: the window and its renderer settings.
struct GuiOptions {
    WindowOptions window;
    FrameworkRenderer renderer = FrameworkRenderer::OpenGl;
    AdapterSelector adapter_selector;  // empty: the default choice (first that can present)
};

inline constexpr std::string_view kNoSoftwareAdapterText =
    "Windows yazılımsal Direct3D görüntüleyicisi (WARP) kullanılamıyor.";

// Auto and OpenGl: OpenGL. Direct3d: the GPU abstraction on the default
// adapter. Software: the GPU abstraction on the adapter select_warp_adapter picks.
void apply_renderer_options(GuiOptions& options, RendererChoice choice);

// Applies the selected renderer when the check set one, else the "--renderer"
// value of the arguments (an error counts as Auto). Returns what it applied.
RendererChoice configured_renderer(GuiOptions& options, const ArgumentList& args);

// The first CPU adapter (that can present, when asked with a surface), else
// the message that the software renderer is unavailable.
[[nodiscard]] std::expected<std::size_t, std::string> select_warp_adapter(std::span<const GpuAdapter> adapters,
                                                                          bool surface_given);

// Runs the window on the configured renderer until it closes.
[[nodiscard]] std::expected<void, std::string> run_framework(const GuiOptions& options, FrameHooks hooks);

// apply_renderer_options with the choice, then run_framework.
[[nodiscard]] std::expected<void, std::string> run_window_with_renderer(RendererChoice choice,
                                                                        const WindowOptions& options, FrameHooks hooks);

// Set once by the check at start; later sets keep the first value.
void set_selected_renderer(RendererChoice choice);
std::optional<RendererChoice> selected_renderer();

}  // namespace kantar
