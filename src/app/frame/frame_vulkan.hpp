// The frame on Vulkan through GLFW and the toolkit's Vulkan backend: the GPU
// abstraction of the Linux build (list_gpu_adapters and run_gpu_window are
// these two).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/frame/frame_gpu.hpp"

namespace kantar {

// The adapters without a window, or why Vulkan is not usable.
[[nodiscard]] std::expected<std::vector<GpuAdapter>, std::string> list_vulkan_adapters();

// Opens the window on the adapter `select` picks (empty: the default choice)
// and runs frames until a close request is not cancelled. The renderer
// information is "backend" "Vulkan" with "device_type", "driver",
// "driver_info" and "name". The error text tells why the window could not
// be opened; a missing or broken Vulkan is such an error.
[[nodiscard]] std::expected<void, std::string> run_vulkan_window(const WindowOptions& options, FrameHooks hooks,
                                                                 AdapterSelector select = {});

}  // namespace kantar
