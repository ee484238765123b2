/*
 * Tests frame validation, text decoding and sample packet encoding. The validation table fixes the
 * order of checks: empty frame, start character, value range setting, frame length, number syntax
 * of the trimmed value, then its fit in a signed 64-bit integer. Each case reports the first check
 * it fails. The decoding tests cover UTF-8 replacement of malformed sequences and the byte order
 * mark sniffing done under Windows-1254.
 */
#include <gtest/gtest.h>

#include "frame_fixture.hpp"
#include "serial/framing/packet.hpp"

namespace kantar {
namespace {

using testing::bytes_of;

// The defaults take value bytes from index 2 up to, but not including, index 8, with 18-byte
// frames, Windows-1254 and the start characters J@BAC. Rows override these fields positionally, in
// declaration order.
struct ValidationCase {
    const char* name;
    std::string frame;
    std::expected<std::string, std::string> expected;
    std::uint64_t value_start = 2, value_end = 8, max_frame_bytes = 18;
    std::string encoding = "Windows-1254";
    std::string prefixes = "J@BAC";
};

std::unexpected<std::string> reason(const char* r) { return std::unexpected(std::string(r)); }

// exactly_long_enough takes bytes 2 to 7 of "AB123456\n", giving "123456". one_short has only 7
// bytes before its line end, one fewer than the 8 the range needs. prefix_checked_before_range has
// the invalid range 5..5 yet reports the start character, so that check comes first.
// long_fraction_fits shows a long fraction does not trip the integer limit.
const std::vector<ValidationCase> kValidation = {
    {"empty", "", reason("Boş paket")},
    {"only_line_ends", "\r\n\n\r", reason("Boş paket")},
    {"unknown_prefix", "X+001234\r\n", reason("Başlangıç karakteri kabul edilmiyor: 0x58")},
    {"letter_j_hex", "J+001234\r\n", reason("Başlangıç karakteri kabul edilmiyor: 0x4A"), 2, 8, 18, "Windows-1254",
     "AB"},
    {"empty_prefixes_accept_nothing", "J+001234\r\n", reason("Başlangıç karakteri kabul edilmiyor: 0x4A"), 2, 8, 18,
     "Windows-1254", ""},
    {"high_prefix_byte",
     "\xDD"
     "+001234",
     reason("Başlangıç karakteri kabul edilmiyor: 0xDD")},
    {"prefix_checked_before_range", "X+001234", reason("Başlangıç karakteri kabul edilmiyor: 0x58"), 5, 5},
    {"end_not_after_start", "J+001234", reason("Paket değer alanı ayarı geçersiz"), 5, 5},
    {"end_beyond_max", "J+001234", reason("Paket değer alanı ayarı geçersiz"), 2, 8, 7},
    {"exactly_long_enough", "AB123456\n", "123456"},
    {"one_short", "AB12345\n", reason("Paket değer alanından kısa")},
    {"line_ends_not_counted", "AB12345\r\n\r", reason("Paket değer alanından kısa")},
    {"blanks_and_comma", "J +1234,50 \r\n", "+1234,50", 1, 11},
    {"leading_zeros_kept", "J-00012.99\r\n", "-00012.99", 1, 10},
    {"cp1254_nbsp_trimmed",
     "J\xA0"
     "123\xA0\r\n",
     "123", 1, 6},
    {"letters", "J  12a", reason("Değer alanı sayı değil"), 1, 6},
    {"two_separators", "J1.2.3", reason("Değer alanı sayı değil"), 1, 6},
    {"no_fraction_digits", "J  12.", reason("Değer alanı sayı değil"), 1, 6},
    {"no_integer_digits", "J   .5", reason("Değer alanı sayı değil"), 1, 6},
    {"two_signs", "J  +-1", reason("Değer alanı sayı değil"), 1, 6},
    {"blanks_only", "J     ", reason("Değer alanı sayı değil"), 1, 6},
    {"blank_inside", "J1 234", reason("Değer alanı sayı değil"), 1, 6},
    {"arabic_indic_digit", "J\xD9\xA1", reason("Değer alanı sayı değil"), 1, 3, 18, "UTF-8"},
    {"utf8_invalid_byte", "J12\xFF", reason("Değer alanı sayı değil"), 1, 4, 18, "UTF-8"},
    {"utf8_em_space_trimmed",
     "J\xE2\x80\x83"
     "42",
     "42", 1, 6, 18, "UTF-8"},
    {"too_big", "J99999999999999999999", reason("Değer HTTP tam sayı aralığını aşıyor"), 1, 21, 32},
    {"int64_max", "J9223372036854775807", "9223372036854775807", 1, 20, 32},
    {"int64_max_plus_one", "J9223372036854775808", reason("Değer HTTP tam sayı aralığını aşıyor"), 1, 20, 32},
    {"int64_min", "J-9223372036854775808", "-9223372036854775808", 1, 21, 32},
    {"long_fraction_fits", "J1,99999999999999999999999", "1,99999999999999999999999", 1, 26, 32},
    {"utf16le_with_mark",
     std::string("J\xFF\xFE"
                 "1\0"
                 "2\0",
                 7),
     "12", 1, 7},
    {"utf16be_with_mark",
     std::string("J\xFE\xFF\0"
                 "7",
                 5),
     "7", 1, 5},
    {"utf8_mark_in_cp1254",
     "J\xEF\xBB\xBF"
     "5",
     "5", 1, 5},
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

// Sets only the fields a row varies on a default Config, then compares the whole expected result,
// whether value or reason.
TEST_P(Validation, GivesTheFirstFailingCheckOrTheValue) {
    const ValidationCase& c = GetParam();
    Config cfg;
    cfg.value_start = c.value_start;
    cfg.value_end = c.value_end;
    cfg.max_frame_bytes = c.max_frame_bytes;
    cfg.encoding = Choice<Encoding>::from_name(c.encoding);
    cfg.valid_prefixes = c.prefixes;
    const auto frame = bytes_of(c.frame);
    EXPECT_EQ(parse_frame_value(cfg, frame), c.expected);
    // An accepted value always converts for HTTP clients.
    if (c.expected) {
        EXPECT_TRUE(parse_integer_value(*c.expected).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Validation, ::testing::ValuesIn(kValidation),
                         [](const auto& p) { return std::string(p.param.name); });

// In UTF-8 mode, malformed sequences, encoded surrogates, over-long forms and code points above
// U+10FFFF become U+FFFD, held in r as UTF-8 bytes. As the expectations show, an encoded surrogate
// yields three replacements and an over-long pair two, while valid bytes around them, such as "(",
// are kept.
TEST(Decoding, Utf8ReplacesEachMalformedSequence) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xFF", r},
        {"a\xE2\x82", "a" + r},  // truncated at the end
        {"\xE2\x82z", r + "z"},  // broken in the middle, z kept
        {"\xF0\x28\x8C\x28", r + "(" + r + "("},
        {"\xED\xA0\x80", r + r + r},          // surrogate code point
        {"\xC0\x80", r + r},                  // over-long form
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xC3\xBC\xF0\x9F\x98\x80", "\xC3\xBC\xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF"
         "1",
         "\xEF\xBB\xBF"
         "1"},  // UTF-8 keeps a mark as U+FEFF
    };
    // The input is printed on failure because it is mostly unprintable bytes.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode_frame_text(bytes_of(in), Encoding::Utf8), out) << ::testing::PrintToString(in);
    EXPECT_EQ(decode_frame_text(bytes_of("\xFF"), Choice<Encoding>::from_name("utf-8")), r)
        << "any other setting is UTF-8";
}

// Under Windows-1254, a leading FF FE or FE FF selects UTF-16 little or big endian, and EF BB BF
// selects UTF-8 with the mark removed. Any other input, including one too short for a full mark,
// is read one byte per character. Odd lengths and unpaired surrogates give U+FFFD, and a mark
// alone gives empty text.
TEST(Decoding, Windows1254SniffsByteOrderMarks) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\xFF\xFE"
                     "1\0"
                     "2\0",
                     6),
         "12"},
        {std::string("\xFE\xFF\0"
                     "1",
                     4),
         "1"},
        {"\xFF\xFE"
         "1",
         r},  // odd byte
        {std::string("\xFF\xFE\x00\xD8"
                     "A\0",
                     6),
         r + "A"},                                                         // lone lead surrogate
        {std::string("\xFF\xFE\x00\xDC", 4), r},                           // lone trail surrogate
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // pair
        {"\xFF\xFE", ""},
        {"\xEF\xBB\xBF"
         "1",
         "1"},
        {"\xEF\xBB\xBF\xFF", r},           // UTF-8 after the mark
        {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},  // too short for a mark
        {"\xDD\xFE", "\xC4\xB0\xC5\x9F"},  // "İş"
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode_frame_text(bytes_of(in), Encoding::Windows1254), out) << ::testing::PrintToString(in);
}

// Sample text is written in UTF-8 and converted to the chosen code page. A character with no
// Windows-1254 byte yields the error text, and the UTF-8 setting passes the bytes through.
TEST(SamplePacket, EncodesInTheChosenCodePage) {
    EXPECT_EQ(encode_sample_packet("J+İş€", Encoding::Windows1254),
              (std::vector<std::uint8_t>{'J', '+', 0xDD, 0xFE, 0x80}));
    EXPECT_EQ(encode_sample_packet("\xC2\x81", Encoding::Windows1254), (std::vector<std::uint8_t>{0x81}));
    EXPECT_EQ(encode_sample_packet("J✓", Encoding::Windows1254),
              std::unexpected(std::string("Örnek pakette Windows-1254 ile kodlanamayan karakter var.")));
    EXPECT_EQ(encode_sample_packet("Ž", Encoding::Windows1254).has_value(), false);
    EXPECT_EQ(encode_sample_packet("J✓", Encoding::Utf8), bytes_of("J✓"));
}

}  // namespace
}  // namespace kantar
