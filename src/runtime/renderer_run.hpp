// Runs a frame-layer window on the renderer a choice names, and the process-wide
// renderer the check at start selected. A renderer that is not available
// fails to start like any other.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/frame/frame.hpp"
#include "runtime/renderer_choice.hpp"

namespace kantar {

// Auto and OpenGl run the OpenGL window; Direct3d and Software the GPU
// abstraction (its window is not built yet: they fail with a message).
std::expected<void, std::string> run_window_with_renderer(RendererChoice choice, const WindowOptions& options,
                                                          FrameHooks hooks);

// Set once by the check at start; later sets keep the first value.
void set_selected_renderer(RendererChoice choice);
std::optional<RendererChoice> selected_renderer();

}  // namespace kantar
