// The program's brand picture (also the window icon) and the image widget that
// shows it. The picture is drawn in code, so no file can go missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "app/ui/brand_picture.hpp"

namespace kantar {

// Turns RGBA pixels into a toolkit texture (linear filtering, clamped edges,
// no mipmaps); nullopt when the renderer could not make one. The frame layer
// gives one for its renderer; headless tests give a fake.
struct RgbaView {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;
};
using TextureLoader = std::function<std::optional<ImTextureID>(std::string_view name, const RgbaView& image)>;

// The brand image as a size x size square; "PAVRON" as hover text. The texture
// is made on first use and kept for the life of the GUI context.
void draw_brand_image(float size);

}  // namespace kantar
