/*
 * Returns the index of the first "Cpu" adapter, in list order, that can present when a surface was
 * given; otherwise nullopt.
 */
#include "app/frame/frame_gpu.hpp"

namespace kantar {

std::optional<std::size_t> first_cpu_adapter(std::span<const GpuAdapter> adapters, bool surface_given) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].device_type == "Cpu" && (!surface_given || adapters[i].can_present)) return i;
    return std::nullopt;
}

}  // namespace kantar
