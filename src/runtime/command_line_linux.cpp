/*
 * On Linux the GPU renderer is named "vulkan" and argv is used unchanged.
 */
#include "runtime/command_line.hpp"

namespace kantar {

extern const std::string_view kGpuRendererOption = "vulkan";

ArgumentList process_argument_list(int argc, const char* const* argv) { return make_argument_list(argc, argv); }

}  // namespace kantar
