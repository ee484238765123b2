// Byte decoders to UTF-8 text in the WHATWG manner: each malformed sequence
// becomes one U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kantar {

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
std::string decode_utf16_lossy(std::span<const std::uint8_t> bytes, bool big_endian);
std::string decode_cp1254(std::span<const std::uint8_t> bytes);

}  // namespace kantar
