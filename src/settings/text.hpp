// UTF-8 text helpers for the settings checks: control code points and code
// point counts; trimming and lower case come from common/unicode.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/unicode.hpp"

namespace kantar {

// True when the text is well-formed UTF-8 without a code point below 32 or in
// 127..159 (C0, DEL, C1 controls).
bool is_clean_utf8_text(std::string_view text);

// Number of code points, or nullopt for ill-formed UTF-8.
std::optional<std::size_t> code_point_count(std::string_view text);

}  // namespace kantar
