// UTF-8 inside the program, UTF-16 at the Win32 boundary. For the Windows
// layers only (there is no Linux implementation).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kantar {

// Ill-formed input turns into U+FFFD, as the system's conversion does.
std::wstring widen_utf8(std::string_view text);
std::string narrow_utf16(std::wstring_view text);

// A path from UTF-8 text and back: std::filesystem::path(std::string) would
// widen byte by byte under mingw.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kantar
