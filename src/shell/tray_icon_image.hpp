// The program's icon as the tray shows it: 32 × 32 pixels, RGBA, held in the
// program itself so no file can go missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kantar {

inline constexpr int kTrayIconSize = 32;
inline constexpr std::size_t kTrayIconBytes = kTrayIconSize * kTrayIconSize * 4;  // 4,096

// Rows top to bottom, 4 bytes per pixel; the storage lives as long as the program.
std::span<const std::uint8_t, kTrayIconBytes> tray_icon_rgba();

}  // namespace kantar
