// The Windows program icon (.ico), made at build time by tools/brand_icon.cpp
// from the brand picture, so Explorer, a shortcut and the taskbar show the
// picture the window shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/ui/brand_picture.hpp"

namespace kantar {

// The sizes Windows asks for at 100 to 200 % (small icons 16 to 32, large 32
// to 64, Explorer's views up to 192), the picture's own size last.
inline constexpr std::array<int, 7> kBrandIconSizes = {16, 24, 32, 48, 64, 128, kBrandPictureSize};

// The picture at size x size, RGBA rows top to bottom: each pixel the area
// average of the picture's pixels it covers, in premultiplied alpha; the
// picture itself at its own size.
std::vector<std::uint8_t> brand_icon_rgba(int size);

// The .ico file: one 32-bit BMP entry (colour and mask) per size above.
std::vector<std::uint8_t> brand_icon_file();

}  // namespace kantar
