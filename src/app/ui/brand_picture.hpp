// The program's brand picture, drawn in code so no file can go missing: the
// window icon, the navigation's brand image and the Windows program icon
// (brand_icon.hpp) are all made from these pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kantar {

inline constexpr int kBrandPictureSize = 192;
inline constexpr std::size_t kBrandPictureBytes = kBrandPictureSize * kBrandPictureSize * 4;  // 147,456

// 8-bit RGBA, not premultiplied, rows top to bottom; lives as long as the program.
std::span<const std::uint8_t, kBrandPictureBytes> brand_picture_rgba();

}  // namespace kantar
