// Windows-1254 (Turkish) per the WHATWG index: 0x00-0x7F are ASCII, the
// upper half comes from a table of our own (the platform converter rejects
// bytes the standard maps).
#pragma once

#include <cstdint>
#include <optional>

namespace kantar {

char32_t cp1254_to_unicode(std::uint8_t byte);
// Nothing when the code page has no byte for the character.
std::optional<std::uint8_t> unicode_to_cp1254(char32_t c);

}  // namespace kantar
