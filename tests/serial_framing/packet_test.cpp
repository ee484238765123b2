#include <gtest/gtest.h>

#include <filesystem>

#include "frame_fixture.hpp"
#include "serial/framing/packet.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using testing::bytes_of;
using testing::FrameFixture;

struct ValidationCase {
    const char* name;
    std::string frame;
    std::expected<std::string, std::string> expected;
    std::uint64_t value_start = 2, value_end = 8, max_frame_bytes = 18;
    std::string encoding = "Windows-1254";
    std::string prefixes = "J@BAC";
};

std::unexpected<std::string> reason(const char* r) { return std::unexpected(std::string(r)); }

const std::vector<ValidationCase> kValidation = {
    {"empty", "", reason("Boş paket")},
    {"only_line_ends", "\r\n\n\r", reason("Boş paket")},
    {"unknown_prefix", "X+001234\r\n", reason("Başlangıç karakteri kabul edilmiyor: 0x58")},
    {"letter_j_hex", "J+001234\r\n", reason("Başlangıç karakteri kabul edilmiyor: 0x4A"), 2, 8, 18,
     "Windows-1254", "AB"},
    {"empty_prefixes_accept_nothing", "J+001234\r\n",
     reason("Başlangıç karakteri kabul edilmiyor: 0x4A"), 2, 8, 18, "Windows-1254", ""},
    {"high_prefix_byte", "\xDD" "+001234", reason("Başlangıç karakteri kabul edilmiyor: 0xDD")},
    {"prefix_checked_before_range", "X+001234", reason("Başlangıç karakteri kabul edilmiyor: 0x58"),
     5, 5},
    {"end_not_after_start", "J+001234", reason("Paket değer alanı ayarı geçersiz"), 5, 5},
    {"end_beyond_max", "J+001234", reason("Paket değer alanı ayarı geçersiz"), 2, 8, 7},
    {"exactly_long_enough", "AB123456\n", "123456"},
    {"one_short", "AB12345\n", reason("Paket değer alanından kısa")},
    {"line_ends_not_counted", "AB12345\r\n\r", reason("Paket değer alanından kısa")},
    {"blanks_and_comma", "J +1234,50 \r\n", "+1234,50", 1, 11},
    {"leading_zeros_kept", "J-00012.99\r\n", "-00012.99", 1, 10},
    {"cp1254_nbsp_trimmed", "J\xA0" "123\xA0\r\n", "123", 1, 6},
    {"letters", "J  12a", reason("Değer alanı sayı değil"), 1, 6},
    {"two_separators", "J1.2.3", reason("Değer alanı sayı değil"), 1, 6},
    {"no_fraction_digits", "J  12.", reason("Değer alanı sayı değil"), 1, 6},
    {"no_integer_digits", "J   .5", reason("Değer alanı sayı değil"), 1, 6},
    {"two_signs", "J  +-1", reason("Değer alanı sayı değil"), 1, 6},
    {"blanks_only", "J     ", reason("Değer alanı sayı değil"), 1, 6},
    {"blank_inside", "J1 234", reason("Değer alanı sayı değil"), 1, 6},
    {"arabic_indic_digit", "J\xD9\xA1", reason("Değer alanı sayı değil"), 1, 3, 18, "UTF-8"},
    {"utf8_invalid_byte", "J12\xFF", reason("Değer alanı sayı değil"), 1, 4, 18, "UTF-8"},
    {"utf8_em_space_trimmed", "J\xE2\x80\x83" "42", "42", 1, 6, 18, "UTF-8"},
    {"too_big", "J99999999999999999999", reason("Değer HTTP tam sayı aralığını aşıyor"), 1, 21, 32},
    {"int64_max", "J9223372036854775807", "9223372036854775807", 1, 20, 32},
    {"int64_max_plus_one", "J9223372036854775808", reason("Değer HTTP tam sayı aralığını aşıyor"),
     1, 20, 32},
    {"int64_min", "J-9223372036854775808", "-9223372036854775808", 1, 21, 32},
    {"long_fraction_fits", "J1,99999999999999999999999", "1,99999999999999999999999", 1, 26, 32},
    {"utf16le_with_mark", std::string("J\xFF\xFE" "1\0" "2\0", 7), "12", 1, 7},
    {"utf16be_with_mark", std::string("J\xFE\xFF\0" "7", 5), "7", 1, 5},
    {"utf8_mark_in_cp1254", "J\xEF\xBB\xBF" "5", "5", 1, 5},
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, GivesTheFirstFailingCheckOrTheValue) {
    const ValidationCase& c = GetParam();
    Config cfg;
    cfg.value_start = c.value_start;
    cfg.value_end = c.value_end;
    cfg.max_frame_bytes = c.max_frame_bytes;
    cfg.encoding = c.encoding;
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

TEST(Decoding, Utf8ReplacesEachMalformedSequence) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xFF", r},
        {"a\xE2\x82", "a" + r},                        // truncated at the end
        {"\xE2\x82z", r + "z"},                        // broken in the middle, z kept
        {"\xF0\x28\x8C\x28", r + "(" + r + "("},
        {"\xED\xA0\x80", r + r + r},                   // surrogate code point
        {"\xC0\x80", r + r},                           // over-long form
        {"\xF4\x90\x80\x80", r + r + r + r},           // above U+10FFFF
        {"\xC3\xBC\xF0\x9F\x98\x80", "\xC3\xBC\xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF" "1", "\xEF\xBB\xBF" "1"},      // UTF-8 keeps a mark as U+FEFF
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode_frame_text(bytes_of(in), "UTF-8"), out) << ::testing::PrintToString(in);
    EXPECT_EQ(decode_frame_text(bytes_of("\xFF"), "utf-8"), r) << "any other setting is UTF-8";
}

TEST(Decoding, Windows1254SniffsByteOrderMarks) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\xFF\xFE" "1\0" "2\0", 6), "12"},
        {std::string("\xFE\xFF\0" "1", 4), "1"},
        {"\xFF\xFE" "1", r},                                    // odd byte
        {std::string("\xFF\xFE\x00\xD8" "A\0", 6), r + "A"},     // lone lead surrogate
        {std::string("\xFF\xFE\x00\xDC", 4), r},                // lone trail surrogate
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // pair
        {"\xFF\xFE", ""},
        {"\xEF\xBB\xBF" "1", "1"},
        {"\xEF\xBB\xBF\xFF", r},                                 // UTF-8 after the mark
        {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},                        // too short for a mark
        {"\xDD\xFE", "\xC4\xB0\xC5\x9F"},                        // "İş"
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decode_frame_text(bytes_of(in), "Windows-1254"), out)
            << ::testing::PrintToString(in);
}

TEST(SamplePacket, EncodesInTheChosenCodePage) {
    EXPECT_EQ(encode_sample_packet("J+İş€", "Windows-1254"),
              (std::vector<std::uint8_t>{'J', '+', 0xDD, 0xFE, 0x80}));
    EXPECT_EQ(encode_sample_packet("\xC2\x81", "Windows-1254"), (std::vector<std::uint8_t>{0x81}));
    EXPECT_EQ(encode_sample_packet("J✓", "Windows-1254"),
              std::unexpected(std::string("Örnek pakette Windows-1254 ile kodlanamayan karakter var.")));
    EXPECT_EQ(encode_sample_packet("Ž", "Windows-1254").has_value(), false);
    EXPECT_EQ(encode_sample_packet("J✓", "UTF-8"), bytes_of("J✓"));
}

TEST(HandleFrame, AcceptedPacketUpdatesTheRecordAndIsSent) {
    Config cfg;
    cfg.port_name = "COM3";
    FrameFixture fx(cfg);
    std::vector<std::uint8_t> line = bytes_of("J +01234\r\n");
    line.reserve(18);
    const auto room = line.capacity();
    handle_received_frame(fx.context(), line);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(line.capacity(), room);

    const MeasurementState rec = fx.record();
    EXPECT_EQ(rec.value, "+01234");
    EXPECT_EQ(rec.valid_packets, 1u);
    EXPECT_EQ(rec.invalid_packets, 0u);
    ASSERT_TRUE(rec.last_valid_at && rec.last_packet_at);
    EXPECT_EQ(*rec.last_valid_at, *rec.last_packet_at);
    EXPECT_FALSE(rec.last_error);

    const auto packets = fx.drain_packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].outcome.value_or("?"), "+01234");
    EXPECT_EQ(packets[0].text, "\"J +01234\\r\\n\"");
    EXPECT_EQ(packets[0].hex, "4A 20 2B 30 31 32 33 34 0D 0A");
    EXPECT_EQ(packets[0].raw, bytes_of("J +01234\r\n"));
    EXPECT_EQ(packets[0].generation, 7u);
}

TEST(HandleFrame, RejectionsAreCountedAndKeptAcrossLaterAcceptance) {
    FrameFixture fx;
    auto line = bytes_of("J+000100\n");
    handle_received_frame(fx.context(), line);
    const auto first_valid = *fx.record().last_valid_at;

    line = bytes_of("J99999999999999999999\n");
    fx.config.value_start = 1;
    fx.config.value_end = 21;
    fx.config.max_frame_bytes = 32;
    handle_received_frame(fx.context(), line);
    MeasurementState rec = fx.record();
    EXPECT_EQ(rec.value, "000100") << "a rejection leaves the value";
    EXPECT_EQ(rec.last_error, "Değer HTTP tam sayı aralığını aşıyor");
    EXPECT_EQ(rec.invalid_packets, 1u);
    EXPECT_EQ(*rec.last_valid_at, first_valid);
    EXPECT_GE(*rec.last_packet_at, first_valid);

    fx.config = Config{};
    line = bytes_of("J+000200\n");
    handle_received_frame(fx.context(), line);
    rec = fx.record();
    EXPECT_EQ(rec.value, "000200");
    EXPECT_EQ(rec.valid_packets, 2u);
    EXPECT_EQ(rec.last_error, "Değer HTTP tam sayı aralığını aşıyor");

    std::vector<std::uint8_t> empty;
    handle_received_frame(fx.context(), empty);
    EXPECT_EQ(fx.drain_packets().size(), 3u) << "an empty line is ignored";
}

TEST(HandleFrame, BrokenLockRecordsNothingButStillReports) {
    FrameFixture fx;
    fx.measurement.mark_broken();
    auto line = bytes_of("J+000100\n");
    handle_received_frame(fx.context(), line);
    const MeasurementState rec = fx.record();
    EXPECT_EQ(rec.value, "0");
    EXPECT_EQ(rec.valid_packets, 0u);
    EXPECT_FALSE(rec.last_packet_at);
    EXPECT_EQ(fx.drain_packets().size(), 1u);
}

std::vector<std::string> serial_log_lines(const std::filesystem::path& dir) {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(dir)) return lines;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.path().filename().string().starts_with("seri-")) continue;
        const std::string body = testing::read_file(e.path());
        std::size_t from = 0;
        for (std::size_t nl; (nl = body.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(body.substr(from, nl - from));
    }
    return lines;
}

TEST(HandleFrame, WritesTheSerialLogLineWhenSerialLoggingIsOn) {
    testing::TempDir dir;
    Config cfg;
    cfg.port_name = "COM3";
    FrameFixture fx(cfg, start_file_log(dir.path(), true, 30));
    auto line = bytes_of("J +01234\r\n");
    handle_received_frame(fx.context(), line);
    line = bytes_of("X\x02" "1\n");
    handle_received_frame(fx.context(), line);
    EXPECT_EQ(shutdown_file_log(fx.file_log), std::nullopt);

    const auto lines = serial_log_lines(dir.path());
    ASSERT_EQ(lines.size(), 2u);
    // "YYYY-MM-DD HH:MM:SS.mmm " in front of the text.
    ASSERT_GE(lines[0].size(), 24u);
    EXPECT_EQ(lines[0].substr(24),
              "COM3 | ham: \"J +01234\\r\\n\" | HEX: 4A 20 2B 30 31 32 33 34 0D 0A | değer: +01234");
    EXPECT_EQ(lines[1].substr(24),
              "COM3 | ham: \"X\\u{2}1\\n\" | HEX: 58 02 31 0A | geçersiz: "
              "Başlangıç karakteri kabul edilmiyor: 0x58");
}

TEST(HandleFrame, SerialLoggingOffSubmitsNothing) {
    testing::TempDir dir;
    FrameFixture fx(Config{}, start_file_log(dir.path(), false, 30));
    auto line = bytes_of("J +01234\r\n");
    handle_received_frame(fx.context(), line);
    EXPECT_EQ(fx.drain_packets().size(), 1u) << "the packet event is sent either way";
    EXPECT_EQ(shutdown_file_log(fx.file_log), std::nullopt);
    EXPECT_EQ(file_log_lost_lines(fx.file_log), 0u);
    EXPECT_TRUE(serial_log_lines(dir.path()).empty());
}

}  // namespace
}  // namespace kantar
