// The frame on the GPU abstraction: the system's adapters (Vulkan devices on
// Linux, DXGI adapters with Direct3D 12 on Windows), the choice among them,
// and the window that runs the same hooks with the same Frame as the OpenGL one.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/frame/frame.hpp"

namespace kantar {

struct GpuAdapter {
    std::string name;
    // "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu" or "Cpu".
    std::string device_type;
    // The driver's name and details; empty when the driver does not tell.
    std::string driver;
    std::string driver_info;
    // Has a graphics queue that can present to the window's surface; always
    // false in a list made without a window.
    bool can_present = false;
};

// Picks one adapter (an index into the list, which is in the system's
// order); the error text becomes the window's start error. `surface_given`:
// can_present was asked of a window.
using AdapterSelector =
    std::function<std::expected<std::size_t, std::string>(std::span<const GpuAdapter> adapters, bool surface_given)>;

// The default choice: the first adapter that can present.
[[nodiscard]] std::expected<std::size_t, std::string> select_default_adapter(std::span<const GpuAdapter> adapters,
                                                                             bool surface_given);
// The first software rasterizer (type "Cpu") that, with a surface, can present.
std::optional<std::size_t> first_cpu_adapter(std::span<const GpuAdapter> adapters, bool surface_given);

// The adapters without a window, or why the GPU abstraction is not usable.
[[nodiscard]] std::expected<std::vector<GpuAdapter>, std::string> list_gpu_adapters();

// Opens the window on the adapter `select` picks (empty: the default choice)
// and runs frames until a close request is not cancelled. The renderer
// information is "backend" ("Vulkan" on Linux, "Dx12" on Windows) with
// "device_type", "driver", "driver_info" and "name". The error text tells
// why the window could not be opened; a missing or broken back end is such
// an error.
[[nodiscard]] std::expected<void, std::string> run_gpu_window(const WindowOptions& options, FrameHooks hooks,
                                                              AdapterSelector select = {});

}  // namespace kantar
