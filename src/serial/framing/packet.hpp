// Packet validation and value extraction: start character, value byte range,
// decoding (Windows-1254 with byte-order-mark sniffing, or UTF-8), trimming
// and the number rule whose integer part must fit a signed 64-bit integer.
// The pure functions also serve the packet-parsing page's sample test.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/choices.hpp"

namespace kantar {

struct Config;

// The value text (trimmed, as received) or the rejection reason.
[[nodiscard]] std::expected<std::string, std::string> parse_frame_value(const Config& config,
                                                                        std::span<const std::uint8_t> frame);

// Bytes to UTF-8 text; never fails (malformed input becomes U+FFFD).
std::string decode_frame_text(std::span<const std::uint8_t> bytes, const Choice<Encoding>& encoding);

// A typed sample packet to bytes in the given encoding.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_sample_packet(
    std::string_view text, const Choice<Encoding>& encoding);

// "{port} | ham: {text} | HEX: {hex} | değer: {value}" or "... | geçersiz: {reason}".
std::string format_serial_log_line(std::string_view port_name, std::string_view text, std::string_view hex,
                                   const std::expected<std::string, std::string>& outcome);

}  // namespace kantar
