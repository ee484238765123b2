// The text forms of IP addresses, as the HTTP host setting accepts them: one
// parser serves the settings check and the page that shows the address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kantar {

// Dotted decimal: four parts of 1 to 3 digits, each at most 255, no leading zero.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_text(std::string_view s);

// RFC 4291 text forms (no brackets, no zone): eight groups of 1 to 4 hex
// digits, one "::" standing for one or more zero groups, and an optional
// dotted IPv4 tail worth two groups.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6_text(std::string_view s);

}  // namespace kantar
