/*
 * Walks the text one code point at a time with utf8_next, which advances i, and either function
 * fails at once on ill-formed UTF-8.
 */
#include "settings/text.hpp"

namespace kantar {

bool is_clean_utf8_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = utf8_next(text, i);
        if (!c || *c < 32 || (*c >= 127 && *c <= 159)) return false;
    }
    return true;
}

std::optional<std::size_t> code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!utf8_next(text, i)) return std::nullopt;
        ++count;
    }
    return count;
}

}  // namespace kantar
