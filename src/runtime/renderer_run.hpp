// Runs a frame-layer window on the renderer a choice names, and the process-wide
// renderer the check at start selected. A renderer that is not available
// fails to start like any other.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "app/frame/frame.hpp"
#include "app/frame/frame_vulkan.hpp"
#include "runtime/renderer_choice.hpp"

namespace kantar {

// Auto and OpenGl run the OpenGL window; Direct3d the Vulkan window on the
// first adapter that can present, Software on the first CPU adapter.
std::expected<void, std::string> run_window_with_renderer(RendererChoice choice, const WindowOptions& options,
                                                          FrameHooks hooks);

// The software choice: the first CPU adapter (that can present, with a surface).
std::expected<std::size_t, std::string> select_software_adapter(std::span<const GpuAdapter> adapters,
                                                                bool surface_given);

// Set once by the check at start; later sets keep the first value.
void set_selected_renderer(RendererChoice choice);
std::optional<RendererChoice> selected_renderer();

}  // namespace kantar
