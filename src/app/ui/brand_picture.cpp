// The brand picture's pixels, computed once; the host tool that makes the
// Windows program icon builds this file too, so it needs no toolkit library.
#include "app/ui/brand_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui/theme.hpp"

namespace kantar {
namespace {

// Signed distance to a rounded rectangle centred at (cx, cy).
float rounded_box(float x, float y, float cx, float cy, float hw, float hh, float r) {
    const float qx = std::fabs(x - cx) - hw + r;
    const float qy = std::fabs(y - cy) - hh + r;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

float ring(float x, float y, float cx, float cy, float radius, float half_width) {
    return std::fabs(std::hypot(x - cx, y - cy) - radius) - half_width;
}

// 0 background, 1 tile, 2 white mark: a teal tile with a weighbridge deck and
// the round dial of its indicator above it.
int shape_at(float x, float y) {
    if (rounded_box(x, y, 96, 96, 92, 92, 38) > 0) return 0;
    const bool deck = rounded_box(x, y, 96, 140, 64, 9, 4) <= 0;
    const bool feet = rounded_box(x, y, 50, 158, 8, 8, 3) <= 0 || rounded_box(x, y, 142, 158, 8, 8, 3) <= 0;
    const bool dial = ring(x, y, 96, 78, 36, 7) <= 0;
    // The needle: a thick segment from the centre towards the upper right.
    const float t = std::clamp(((x - 96) * 0.6f + (y - 78) * -0.8f) / 28.0f, 0.0f, 1.0f);
    const float nx = 96 + 0.6f * 28.0f * t, ny = 78 - 0.8f * 28.0f * t;
    const bool needle = std::hypot(x - nx, y - ny) <= 5.0f;
    const bool hub = std::hypot(x - 96, y - 78) <= 8.0f;
    const bool post = rounded_box(x, y, 96, 121, 5, 9, 2) <= 0;
    return (deck || feet || dial || needle || hub || post) ? 2 : 1;
}

std::array<std::uint8_t, kBrandPictureBytes> make_picture() {
    std::array<std::uint8_t, kBrandPictureBytes> px{};
    constexpr int kSamples = 4;  // 4 x 4 per pixel for smooth edges
    // As ImGui::ColorConvertU32ToFloat4 unpacks it, without linking the toolkit.
    constexpr float kUnit = 1.0f / 255.0f;
    const ImVec4 teal(static_cast<float>((kAccent >> IM_COL32_R_SHIFT) & 0xFF) * kUnit,
                      static_cast<float>((kAccent >> IM_COL32_G_SHIFT) & 0xFF) * kUnit,
                      static_cast<float>((kAccent >> IM_COL32_B_SHIFT) & 0xFF) * kUnit, 1.0f);
    for (int y = 0; y < kBrandPictureSize; ++y) {
        for (int x = 0; x < kBrandPictureSize; ++x) {
            float tile = 0, mark = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    int s = shape_at(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples,
                                     static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples);
                    tile += s >= 1;
                    mark += s == 2;
                }
            tile /= kSamples * kSamples;
            mark /= kSamples * kSamples;
            // White over teal, both straight (not premultiplied) alpha.
            const float white_share = tile > 0 ? mark / tile : 0.0f;
            auto channel = [&](float c) {
                return static_cast<std::uint8_t>(std::lround(255.0f * (c * (1 - white_share) + white_share)));
            };
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kBrandPictureSize + static_cast<std::size_t>(x)) * 4];
            p[0] = channel(teal.x);
            p[1] = channel(teal.y);
            p[2] = channel(teal.z);
            p[3] = static_cast<std::uint8_t>(std::lround(255.0f * tile));
        }
    }
    return px;
}

}  // namespace

std::span<const std::uint8_t, kBrandPictureBytes> brand_picture_rgba() {
    static const std::array<std::uint8_t, kBrandPictureBytes> picture = make_picture();
    return picture;
}

}  // namespace kantar
