/*
 * Checks raw bytes for well-formed UTF-8 and parses unsigned decimal text, then combines both into
 * the Content-Length rule: valid UTF-8 first, then trimming, then digits only.
 */
#include "http/text_checks.hpp"

#include "common/unicode.hpp"

namespace kantar {

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // The leads 0xC0 and 0xC1 fall to the else branch, and cp starts from the lead's payload
        // bits; for example, C3 A9 gives 0x03<<6 | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimum catches overlong forms; for example, E0 80 80 decodes to 0, which is below
        // 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
    // A lone "+" becomes empty here and is then refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // The check runs before multiplying: 1844674407370955161 accepts a final 5 (giving
        // UINT64_MAX) but refuses a final 6.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!is_valid_utf8(value)) return std::nullopt;
    return parse_u64_decimal(trim_unicode_whitespace(value));
}

}  // namespace kantar
