// The device-loss cases on Linux with a scale as the program runs it (a pty
// for the COM port, the serial worker and the HTTP server): the OpenGL and
// the Vulkan suites run the same cases on their renderer.
#pragma once

#include <string>

#include "support/device_loss_rig.hpp"

namespace kantar::testing {

// Runs the case and checks it with gtest expectations; `lost_text` is a
// part of the renderer's text for the loss.
void check_device_loss(const WindowRun& run, const WindowOptions& options, const DeviceLossCase& c,
                       const std::string& lost_text);

}  // namespace kantar::testing
