// The frame on OpenGL 3 through GLFW and the toolkit's GLFW and OpenGL3 backends.
#pragma once

#include <expected>
#include <string>

#include "app/frame/frame.hpp"

namespace kantar {

// Opens the window and runs frames until a close request is not cancelled.
// The error text tells why the window could not be opened.
[[nodiscard]] std::expected<void, std::string> run_opengl_window(const WindowOptions& options, FrameHooks hooks);

}  // namespace kantar
