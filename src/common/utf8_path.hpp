// The program's texts are UTF-8; every path made from a text, and every text
// made from a path, goes through these two. std::filesystem::path(std::string)
// would widen byte by byte under mingw ("Uğur" becomes "UÄŸur").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kantar {

// Ill-formed input turns into U+FFFD on Windows (the system's conversion);
// Linux takes the bytes as they are.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kantar
