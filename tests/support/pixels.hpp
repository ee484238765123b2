// Pixels of a screenshot (RGBA, top row first) for the window suites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include <imgui.h>

#include "app/frame/frame.hpp"

namespace kantar::testing {

struct Pixel {
    std::uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "rgba(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

inline Pixel pixel(const Screenshot& s, int x, int y) {
    const std::uint8_t* p =
        &s.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// An ImGui colour (ABGR in a 32-bit word) as a fully opaque pixel.
inline Pixel opaque(ImU32 c) {
    return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
            static_cast<std::uint8_t>((c >> 16) & 0xFF), 255};
}

}  // namespace kantar::testing
