// The program's version, written into logs, reports and the status document.
#pragma once

#include <string_view>

namespace kantar {

inline constexpr std::string_view kAppVersion = "1.3.6";

}  // namespace kantar
