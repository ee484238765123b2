// UTF-8 inside the program, UTF-16 at the Win32 boundary. For the Windows
// layers only (there is no Linux implementation).
#pragma once

#include <string>
#include <string_view>

#include "common/utf8_path.hpp"

namespace kantar {

// Ill-formed input turns into U+FFFD, as the system's conversion does.
std::wstring widen_utf8(std::string_view text);
std::string narrow_utf16(std::wstring_view text);

}  // namespace kantar
