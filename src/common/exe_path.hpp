// The running program's own executable, for the Windows layers (the Linux
// ones read /proc/self/exe themselves).
#pragma once

#include <expected>
#include <string>

namespace kantar {

// The full path as the system gives it, or the Win32 error code.
std::expected<std::wstring, int> running_exe_path();

}  // namespace kantar
