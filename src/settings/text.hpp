// UTF-8 text helpers for the settings checks: Unicode white space, control
// code points, code point counts and locale-independent lower case (ICU).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

// Removes Unicode white space (White_Space property) at both ends. Ill-formed
// UTF-8 is left as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text is well-formed UTF-8 without a code point below 32 or in
// 127..159 (C0, DEL, C1 controls).
bool is_clean_utf8_text(std::string_view text);

// Number of code points, or nullopt for ill-formed UTF-8.
std::optional<std::size_t> code_point_count(std::string_view text);

// Full Unicode lower-case mapping of the root locale, or nullopt for ill-formed UTF-8.
std::optional<std::string> unicode_lower(std::string_view text);

}  // namespace kantar
