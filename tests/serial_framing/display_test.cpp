/*
 * Checks the display helpers for serial frames. Control, format, separator, private-use and
 * similar characters are quoted as escapes, and printable text, including Turkish letters and
 * U+FFFD, is kept. Hex text is upper-case byte pairs. Frame text is decoded per encoding. All 256
 * windows-1254 bytes are checked to decode, encode back and round-trip through the sample-packet
 * encoder, against a table built in the test itself.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/unicode.hpp"
#include "serial/framing/cp1254.hpp"
#include "serial/framing/display.hpp"
#include "serial/framing/packet.hpp"
#include "serial/framing/text_decode.hpp"
#include "frame_fixture.hpp"

namespace kantar {
namespace {

using testing::bytes_of;

TEST(DisplayText, EscapesLikeAQuotedLiteral) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"J+001234\r\n", R"("J+001234\r\n")"},
        {std::string("\x02"
                     "A\0\t\x1B",
                     5),
         R"("\u{2}A\0\t\u{1b}")"},
        {"a\\b\"c'", R"("a\\b\"c'")"},
        {"\x7F", R"("\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"},  // C1 control
        {"İşĞ ığ", "\"İşĞ ığ\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // U+FFFD stays
        {"e\xCC\x81", R"("e\u{301}")"},        // combining acute
        {"\xC2\xA0", R"("\u{a0}")"},           // no-break space
        {"\xE2\x80\x8B", R"("\u{200b}")"},     // zero-width space (format)
        {"\xE2\x80\xA8", R"("\u{2028}")"},     // line separator
        {"\xEE\x80\x80", R"("\u{e000}")"},     // private use
        {"\xEF\xBB\xBF", R"("\u{feff}")"},
        {"\xE2\x82\xAC\xE2\x80\x94", "\"€—\""},
        {"", "\"\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(quote_display_text(in), out) << ::testing::PrintToString(in);
}

TEST(DisplayHex, UpperCasePairsSeparatedByBlanks) {
    // The literal is split so that '0' is not read as part of the \xFF escape. It stays the byte
    // 0x30.
    EXPECT_EQ(bytes_to_hex_text(bytes_of("\x0A\xAB\xFF"
                                         "0")),
              "0A AB FF 30");
    EXPECT_EQ(bytes_to_hex_text({}), "");
    EXPECT_EQ(bytes_to_hex_pairs(bytes_of("\x0a\xde")), (std::vector<std::string>{"0A", "DE"}));
    const auto d = frame_text_and_hex(bytes_of("\xDD\xFE\r"), Encoding::Windows1254);
    EXPECT_EQ(d.text, "\"İş\\r\"");
    EXPECT_EQ(d.hex, "DD FE 0D");
    const auto u = frame_text_and_hex(bytes_of("\xDD\xFE"), Encoding::Utf8);
    // The two bytes are not valid UTF-8, so each one decodes to U+FFFD.
    EXPECT_EQ(u.text, "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// The upper half of windows-1254 differs from ISO-8859-1 in 0x80-0x9F and
// in six Turkish letters.
char32_t expected_cp1254(std::uint8_t b) {
    static const char32_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};
    switch (b) {
        case 0xD0:
            return 0x011E;  // Ğ
        case 0xDD:
            return 0x0130;  // İ
        case 0xDE:
            return 0x015E;  // Ş
        case 0xF0:
            return 0x011F;  // ğ
        case 0xFD:
            return 0x0131;  // ı
        case 0xFE:
            return 0x015F;  // ş
        default:
            break;
    }
    // Bytes 0x80 to 0x9F come from the table. Every other byte outside the six letters above maps
    // to the code point with the same number.
    if (b >= 0x80 && b < 0xA0) return k80[b - 0x80];
    return b;
}

TEST(Windows1254, AllBytesDecodeAndRoundTrip) {
    std::set<char32_t> seen;
    // Every byte must decode, encode back to itself, and round-trip through decode_frame_text and
    // encode_sample_packet.
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        const char32_t c = cp1254_to_unicode(b);
        EXPECT_EQ(c, expected_cp1254(b)) << "byte " << i;
        seen.insert(c);
        EXPECT_EQ(unicode_to_cp1254(c), b) << "byte " << i;

        std::string utf8;
        utf8_append(utf8, c);
        const std::vector<std::uint8_t> one{b};
        // A single byte can be no byte-order mark.
        EXPECT_EQ(decode_frame_text(one, Encoding::Windows1254), utf8) << "byte " << i;
        const auto encoded = encode_sample_packet(utf8, Encoding::Windows1254);
        ASSERT_TRUE(encoded) << "byte " << i;
        EXPECT_EQ(*encoded, one) << "byte " << i;
    }
    // 256 distinct code points show that the decoding is one-to-one.
    EXPECT_EQ(seen.size(), 256u);
    // Characters that have no windows-1254 byte give an empty result.
    for (char32_t c : {U'\u017D', U'\u017E', U'\u2713', U'\u0100', U'\U0001F600'})
        EXPECT_FALSE(unicode_to_cp1254(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace kantar
