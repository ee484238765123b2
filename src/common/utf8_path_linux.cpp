#include "common/utf8_path.hpp"

namespace kantar {

// A Linux path is its bytes: nothing to convert either way.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path::string_type(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace kantar
