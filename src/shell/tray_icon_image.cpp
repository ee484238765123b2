/*
 * Builds the tray picture at compile time: a per-pixel color function decides each point of a 32 ×
 * 32 tile, draw_icon writes those colors row by row into a static array of four bytes per pixel,
 * and tray_icon_rgba hands out a view of that array.
 */
#include "shell/tray_icon_image.hpp"

#include <array>

namespace kantar {

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kTeal{15, 111, 105, 255};
constexpr Rgba kDarkTeal{8, 62, 58, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kAmber{255, 196, 84, 255};

constexpr bool in_rect(int x, int y, int x0, int y0, int x1, int y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// A rounded teal tile with a weighbridge: an indicator display above a
// platform on two piers.
constexpr Rgba pixel(int x, int y) {
    constexpr int r = 6;
    // Clamps the point into the square 6..25 and tests its distance from that clamped centre;
    // (0,0) clamps to (6,6), 72 > 36, so it is transparent.
    auto outside_corner = [](int px, int py) {
        int cx = px < r ? r : (px > 31 - r ? 31 - r : px);
        int cy = py < r ? r : (py > 31 - r ? 31 - r : py);
        int dx = px - cx, dy = py - cy;
        return dx * dx + dy * dy > r * r;
    };
    if (outside_corner(x, y)) return kClear;
    // The display's frame is tested first, so its white border and dark face win over the teal
    // ground.
    if (in_rect(x, y, 8, 5, 23, 14)) {
        if (in_rect(x, y, 10, 7, 21, 12)) {
            // Three digit blocks of the display.
            bool digit = in_rect(x, y, 11, 8, 13, 11) || in_rect(x, y, 15, 8, 17, 11) || in_rect(x, y, 19, 8, 20, 11);
            return digit ? kAmber : kDarkTeal;
        }
        return kWhite;
    }
    if (in_rect(x, y, 15, 15, 16, 18)) return kWhite;                                 // the display's post
    if (in_rect(x, y, 3, 19, 28, 22)) return kWhite;                                  // platform
    if (in_rect(x, y, 6, 23, 9, 27) || in_rect(x, y, 22, 23, 25, 27)) return kWhite;  // piers
    return kTeal;
}

constexpr std::array<std::uint8_t, kTrayIconBytes> draw_icon() {
    std::array<std::uint8_t, kTrayIconBytes> out{};
    for (int y = 0; y < kTrayIconSize; ++y) {
        for (int x = 0; x < kTrayIconSize; ++x) {
            Rgba p = pixel(x, y);
            // Red byte of pixel (x, y); (1,0) gives 4, (0,1) gives 128.
            auto i = static_cast<std::size_t>((y * kTrayIconSize + x) * 4);
            out[i] = p.r;
            out[i + 1] = p.g;
            out[i + 2] = p.b;
            out[i + 3] = p.a;
        }
    }
    return out;
}

constexpr std::array<std::uint8_t, kTrayIconBytes> kIcon = draw_icon();

}  // namespace

std::span<const std::uint8_t, kTrayIconBytes> tray_icon_rgba() { return kIcon; }

}  // namespace kantar
