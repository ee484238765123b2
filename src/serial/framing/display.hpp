// Display form of serial bytes, shared by the serial-data list, the packet
// events and the serial log file: the decoded text as a quoted literal with
// backslash escapes, and the bytes as upper-case hex pairs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/choices.hpp"

namespace kantar {

struct FrameDisplay {
    std::string text;  // "\"+001234\\r\\n\""
    std::string hex;   // "2B 30 30 ... 0D 0A"
};

FrameDisplay frame_text_and_hex(std::span<const std::uint8_t> bytes, const Choice<Encoding>& encoding);

// One two-digit upper-case hex text per byte.
std::vector<std::string> bytes_to_hex_pairs(std::span<const std::uint8_t> bytes);
// The pairs joined by single blanks.
std::string bytes_to_hex_text(std::span<const std::uint8_t> bytes);

// A UTF-8 text as a quoted literal: \0 \t \r \n \\ \" escaped; controls,
// unprintable and combining characters as \u{hex}; everything else as is.
std::string quote_display_text(std::string_view utf8);

}  // namespace kantar
