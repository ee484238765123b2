#include "settings/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace kantar {
namespace {

// Decodes the code point at i; -1 for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, std::int32_t& i) {
    UChar32 c = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    U8_NEXT(s, i, length, c);
    return c;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::int32_t begin = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (begin < length) {
        std::int32_t i = begin;
        UChar32 c = next_code_point(text, i);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = i;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t i = end;
        UChar32 c = 0;
        const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
        U8_PREV(s, begin, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = i;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_clean_utf8_text(std::string_view text) {
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = next_code_point(text, i);
        if (c < 32 || (c >= 127 && c <= 159)) return false;
    }
    return true;
}

std::optional<std::size_t> code_point_count(std::string_view text) {
    std::size_t count = 0;
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        if (next_code_point(text, i) < 0) return std::nullopt;
        ++count;
    }
    return count;
}

std::optional<std::string> unicode_lower(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t utf16_length = 0;
    u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<std::int32_t>(text.size()),
                  &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::vector<UChar> utf16(static_cast<std::size_t>(utf16_length) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), static_cast<std::int32_t>(utf16.size()), &utf16_length,
                  text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;

    // Lower-casing can grow the text (one code point may map to several).
    std::vector<UChar> lower(static_cast<std::size_t>(utf16_length) * 3 + 1);
    status = U_ZERO_ERROR;
    std::int32_t lower_length = u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()),
                                             utf16.data(), utf16_length, "", &status);
    if (U_FAILURE(status)) return std::nullopt;

    std::int32_t utf8_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(utf8_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), utf8_length, &utf8_length, lower.data(),
                lower_length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

}  // namespace kantar
