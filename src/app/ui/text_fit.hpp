// Shortening texts to a character count or to the width at hand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

namespace kantar {

// More than `limit` characters (Unicode scalar values, not bytes): the first
// limit - 1 of them and "…"; otherwise the text unchanged.
std::string truncate_chars(std::string_view text, std::size_t limit);

// Number of characters of UTF-8 text (continuation bytes are not counted).
std::size_t count_chars(std::string_view text);

// Width of the text laid out on one line, without wrapping, at the font's size.
float measure_text_width(std::string_view text, const ImFont* font, float size);

// The longest truncate_chars form of the text whose width in semibold 13 fits
// max(available width - 28, 20); never shorter than "…".
std::string ellipsize_to_width(std::string_view text);
// The same with the available width given.
std::string ellipsize_to_width(std::string_view text, float available_width);

}  // namespace kantar
