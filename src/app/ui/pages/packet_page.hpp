// The packet parsing page: start characters, the value field in 1-based
// positions, a sample packet read with the draft settings, and the last
// complete packet.
#pragma once

#include <cstdint>

namespace kantar {

struct ScaleSlot;

void show_packet_page_sections(ScaleSlot& slot);

// The shown 1-based start and inclusive end over the stored 0-based range.
struct ShownValueRange {
    std::uint64_t limit;  // L
    std::uint64_t start;  // S
    std::uint64_t end;    // E
};
ShownValueRange shown_value_range(std::uint64_t max_frame_bytes, std::uint64_t value_start, std::uint64_t value_end);

}  // namespace kantar
