// Our Unicode tables and functions against ICU, for every code point and for
// every short byte sequence. ICU is linked to this test only.
#include "common/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <vector>

using namespace kantar;

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

std::string utf8(char32_t c) {
    std::string s;
    utf8_append(s, c);
    return s;
}

// ICU's root-locale lower case of a short UTF-8 text, nullopt where ICU
// refuses it. Stack buffers: this runs millions of times, also under ASan.
std::optional<std::string> icu_lower(std::string_view text) {
    constexpr std::int32_t kMax = 64;
    if (text.size() > kMax) throw std::length_error("icu_lower: text too long");
    UErrorCode status = U_ZERO_ERROR;
    UChar in[kMax];
    std::int32_t in_length = 0;
    u_strFromUTF8(in, kMax, &in_length, text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    UChar lower[3 * kMax];
    const std::int32_t lower_length = u_strToLower(lower, 3 * kMax, in, in_length, "", &status);
    if (U_FAILURE(status)) return std::nullopt;
    char out[9 * kMax];
    std::int32_t out_length = 0;
    u_strToUTF8(out, 9 * kMax, &out_length, lower, lower_length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(out_length));
}

// The trim as it was written on ICU's macros.
std::string_view icu_trim(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t i = begin;
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = i;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t i = end;
        UChar32 c;
        U8_PREV(p, begin, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = i;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Decodes the whole text with both decoders; returns the first index where
// they differ (code point or step), or nullopt when they agree throughout.
std::optional<std::size_t> decoders_differ(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t icu_i = 0;
    std::size_t i = 0;
    while (icu_i < length) {
        const std::size_t at = i;
        UChar32 expected;
        U8_NEXT(p, icu_i, length, expected);
        const auto c = utf8_next(text, i);
        const UChar32 got = c ? static_cast<UChar32>(*c) : -1;
        if (got != expected || i != static_cast<std::size_t>(icu_i)) return at;
    }
    return std::nullopt;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        s += {kDigits[b >> 4], kDigits[b & 0xF], ' '};
    }
    return s;
}

}  // namespace

TEST(UnicodeAgainstIcu, PropertiesAndCategoriesOfEveryCodePoint) {
    int mismatches = 0;
    for (char32_t c = 0; c <= kLastCodePoint && mismatches < 10; ++c) {
        const auto u = static_cast<UChar32>(c);
        const bool same = is_unicode_white_space(c) == static_cast<bool>(u_isUWhiteSpace(u)) &&
                          is_grapheme_extend(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) &&
                          is_cased(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_CASED)) &&
                          is_case_ignorable(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_CASE_IGNORABLE)) &&
                          static_cast<int>(general_category(c)) == u_charType(u);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

TEST(UnicodeAgainstIcu, LowerCaseOfEveryCodePointAloneAndAroundASigma) {
    const std::string sigma = "\u03A3";
    int mismatches = 0;
    for (char32_t c = 0; c <= kLastCodePoint && mismatches < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // no UTF-8 form
        const std::string x = utf8(c);
        // Three sigmas, each closed off by a space (neither cased nor
        // case-ignorable): after x; after x that follows a cased letter
        // (skipped when case-ignorable); before x after a cased letter.
        const std::string text = x + sigma + " A" + x + sigma + " A" + sigma + x;
        const auto ours = unicode_lower(text);
        const auto icu = icu_lower(text);
        if (ours != icu) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " in " << hex(text) << ": "
                          << hex(ours.value_or("(none)")) << "vs " << hex(icu.value_or("(none)"));
        }
        // The search's lower case differs only for the capitals I and İ.
        if (c != U'I' && c != 0x0130 && search_fold(text) != ours) {
            ++mismatches;
            ADD_FAILURE() << "search fold of U+" << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

TEST(UnicodeAgainstIcu, DecodingOfEveryByteSequenceUpToThreeBytes) {
    int mismatches = 0;
    for (std::size_t length = 1; length <= 3; ++length) {
        for (std::uint32_t n = 0; n < (1u << (8 * length)) && mismatches < 10; ++n) {
            const char bytes[3] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16)};
            const std::string_view text(bytes, length);
            if (auto at = decoders_differ(text)) {
                ++mismatches;
                ADD_FAILURE() << hex(text) << "at byte " << *at;
            }
        }
    }
}

// Sequences of up to four bytes drawn from the bytes where UTF-8 rules
// change (leads, trail limits, white space parts): decoding, validity,
// trimming and lower case all agree with ICU.
TEST(UnicodeAgainstIcu, DecodingTrimAndLowerOfShortSequencesOfBoundaryBytes) {
    constexpr std::array<unsigned char, 27> kBytes = {0x00, 0x09, 0x20, 0x41, 0x7F, 0x80, 0x85, 0x8F, 0x90,
                                                      0x9F, 0xA0, 0xA3, 0xA8, 0xBF, 0xC0, 0xC1, 0xC2, 0xCE,
                                                      0xDF, 0xE0, 0xE2, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    int mismatches = 0;
    std::string text;
    std::vector<std::size_t> digits;
    for (std::size_t length = 1; length <= 4; ++length) {
        digits.assign(length, 0);
        while (mismatches < 10) {
            text.clear();
            for (auto d : digits) text.push_back(static_cast<char>(kBytes[d]));
            const bool same = !decoders_differ(text) && trim_unicode_whitespace(text) == icu_trim(text) &&
                              unicode_lower(text) == icu_lower(text);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << hex(text);
            }
            std::size_t k = 0;
            while (k < length && ++digits[k] == kBytes.size()) digits[k++] = 0;
            if (k == length) break;
        }
    }
}

// What the program relies on by name.
TEST(Unicode, RootLocaleLowerCaseAndTrimExamples) {
    EXPECT_EQ(unicode_lower("İZMİR"), "i\u0307zmi\u0307r");
    EXPECT_EQ(unicode_lower("IŞIK"), "işik");  // no Turkish tailoring
    EXPECT_EQ(unicode_lower("ΟΔΟΣ ΣΑ"), "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1");
    EXPECT_EQ(unicode_lower("Σ"), "σ");
    EXPECT_EQ(search_fold("İZMİR IŞIK I\u0307"), "izmir IşIk i");
    EXPECT_EQ(search_fold("ΟΔΟΣ ΣΑ"), unicode_lower("ΟΔΟΣ ΣΑ"));
    EXPECT_EQ(unicode_lower("A\xC3"), std::nullopt);
    EXPECT_EQ(trim_unicode_whitespace("\u3000\t 12 \u00A0\u2028"), "12");
    EXPECT_EQ(trim_unicode_whitespace(" \xFF 1 "), "\xFF 1");
}
