// The OpenGL renderer's row of the renderer contract, on both platforms.
#pragma once

#include <utility>

#include "app/frame/frame_opengl.hpp"
#include "support/renderer_contract.hpp"

namespace kantar::testing {

inline RendererRow opengl_row(DeviceLossCheck device_loss) {
    RendererRow row;
    row.name = "OpenGl";
    row.run = [](const WindowOptions& options, FrameHooks hooks) { return run_opengl_window(options, std::move(hooks)); };
    row.backend = "OpenGL";
    row.detail_keys = {"name", "vendor", "version"};
    row.filled_details = {"name", "version"};
    row.lost_text = "OpenGL görüntüleyicisi çalışırken durdu: bağlam kayboldu";
    row.device_loss = device_loss;
    return row;
}

}  // namespace kantar::testing
