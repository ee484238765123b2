// The renderer the window runs on, in the order the self-check tries them and
// a failed start falls back. The GPU abstraction is Vulkan on Linux and
// Direct3D 12 on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kantar {

enum class RendererChoice : std::uint8_t {
    Auto = 0,
    OpenGl = 1,
    Direct3d = 2,  // the GPU abstraction
    Software = 3,  // the GPU abstraction on the system's CPU adapter
};

// Code of a renderer name read back from a report that names no choice.
inline constexpr std::uint8_t kInvalidRendererCode = 255;

// The option value of Direct3d, named after the GPU abstraction's back end
// on this system: "vulkan" on Linux, "dx12" on Windows.
extern const std::string_view kGpuRendererOption;

// The option value, which is also the name in reports and log lines.
std::string_view renderer_name(RendererChoice choice);
// The choice with exactly this option value (case-sensitive), if any.
std::optional<RendererChoice> renderer_from_name(std::string_view name);
// The renderer a failed start falls back to; none after Software.
std::optional<RendererChoice> next_renderer(RendererChoice choice);

}  // namespace kantar
