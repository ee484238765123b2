// Small byte-level checks shared by the server's request rules and the
// self-test's response rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kantar {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// An unsigned 64-bit decimal number: an optional leading "+", then one or
// more ASCII digits, nothing else; nothing when it overflows.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

// A Content-Length value as both sides judge it: UTF-8, trimmed of Unicode
// white space, then parse_u64_decimal.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace kantar
