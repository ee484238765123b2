/*
 * Tests the JSON form of Config: the exact layout and escaping of config_to_pretty_json, and the
 * read rules of parse_config. Those rules cover keyed objects and positional arrays, strict
 * integer widths, errors for duplicate keys and trailing text, a nesting limit, and a text check
 * on string fields. It also tests the wording of errors and which fields serial_settings_equal
 * compares. The ConfigRead table runs each input through parse_config. A failure must contain the
 * expected fragment, plus a " at line " position unless it comes from the text check.
 */
#include "settings/config.hpp"
#include "settings/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kantar {
namespace {

// The defaults, in field order, with a two-space indent and no final newline; full_array below
// lists the same 23 values by position.
const char* const kDefaultText =
    "{\n"
    "  \"port_name\": \"\",\n"
    "  \"baud_rate\": 9600,\n"
    "  \"data_bits\": 8,\n"
    "  \"parity\": \"None\",\n"
    "  \"stop_bits\": 1,\n"
    "  \"flow_control\": \"None\",\n"
    "  \"read_timeout_ms\": 1000,\n"
    "  \"stale_after_ms\": 5000,\n"
    "  \"retry_interval_ms\": 3000,\n"
    "  \"auto_reconnect\": true,\n"
    "  \"auto_start_serial\": false,\n"
    "  \"auto_start_http\": false,\n"
    "  \"max_frame_bytes\": 18,\n"
    "  \"delimiter\": \"LF\",\n"
    "  \"valid_prefixes\": \"J@BAC\",\n"
    "  \"value_start\": 2,\n"
    "  \"value_end\": 8,\n"
    "  \"encoding\": \"Windows-1254\",\n"
    "  \"http_host\": \"127.0.0.1\",\n"
    "  \"http_port\": 8080,\n"
    "  \"file_log_serial\": false,\n"
    "  \"log_retention_days\": 30,\n"
    "  \"close_to_tray\": true\n"
    "}";

TEST(ConfigJson, DefaultRecordIsWrittenInTheFileLayout) {
    auto text = config_to_pretty_json(Config{});
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, kDefaultText);
}

TEST(ConfigJson, TextsAreEscapedOnlyWhereJsonNeedsIt) {
    Config c;
    // Quote, backslash, newline and 0x01 need escaping in JSON; DEL, the slash and multibyte UTF-8
    // must come out raw.
    c.port_name = "a\"b\\c\n\x01\x7f/ğüİ€";
    auto text = config_to_pretty_json(c);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(R"("port_name": "a\"b\\c\n\u0001)"
                         "\x7f"
                         "/ğüİ€\","),
              std::string::npos)
        << *text;
}

TEST(ConfigJson, IllFormedTextGivesTheWritersError) {
    Config c;
    // A lone 0xff byte is not UTF-8, so serializing fails rather than writing a broken file.
    c.http_host = "\xff";
    auto text = config_to_pretty_json(c);
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().starts_with("invalid UTF-8 byte")) << text.error();
}

TEST(ConfigJson, EveryFieldRoundTrips) {
    Config c;
    c.port_name = "/dev/ttyUSB0";
    // Each number is its field's largest value (u32, u8, u64, u16 per the read errors), and
    // several are out of the repair ranges, since parsing does not check ranges.
    c.baud_rate = 4294967295u;
    c.data_bits = 255;
    c.parity = Parity::Odd;
    c.stop_bits = 2;
    c.flow_control = FlowControl::Hardware;
    c.read_timeout_ms = 18446744073709551615ull;
    c.stale_after_ms = 7;
    c.retry_interval_ms = 9;
    c.auto_reconnect = false;
    c.auto_start_serial = true;
    c.auto_start_http = true;
    c.max_frame_bytes = 4096;
    c.delimiter = Delimiter::CrLf;
    c.valid_prefixes = "XY";
    c.value_start = 1;
    c.value_end = 3;
    c.encoding = Encoding::Utf8;
    c.http_host = "0.0.0.0";
    c.http_port = 65535;
    c.file_log_serial = true;
    c.log_retention_days = 65535;
    c.close_to_tray = false;
    auto text = config_to_pretty_json(c);
    ASSERT_TRUE(text.has_value());
    auto back = parse_config(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c);
}

TEST(ConfigJson, KeysInAnotherOrderReadTheSame) {
    // Keys are matched by name in any order; fields that are missing keep their defaults.
    std::string reordered = R"({"close_to_tray": false, "http_port": 9000, "port_name": "COM3", "baud_rate": 19200})";
    auto c = parse_config(reordered);
    ASSERT_TRUE(c.has_value()) << c.error();
    Config expected;
    expected.close_to_tray = false;
    expected.http_port = 9000;
    expected.port_name = "COM3";
    expected.baud_rate = 19200;
    EXPECT_EQ(*c, expected);
}

TEST(ConfigJson, ShortArraySetsLeadingFieldsOnly) {
    // An array fills fields by position, here port_name and baud_rate, and leaves the rest at
    // their defaults.
    auto c = parse_config(R"(["COM7", 2400])");
    ASSERT_TRUE(c.has_value()) << c.error();
    Config expected;
    expected.port_name = "COM7";
    expected.baud_rate = 2400;
    EXPECT_EQ(*c, expected);
}

// Concatenates prefix, levels copies of open, middle, levels copies of close, then suffix; deep(2,
// "[", "]", "{\"x\": ", "}") gives {"x": [[]]}, three levels deep.
std::string deep(int levels, std::string_view open, std::string_view close, std::string_view prefix,
                 std::string_view suffix, std::string_view middle = "") {
    std::string s(prefix);
    for (int i = 0; i < levels; ++i) s += open;
    s += middle;
    for (int i = 0; i < levels; ++i) s += close;
    s += suffix;
    return s;
}

std::string full_array(int values) {
    std::string s =
        "[\"\", 9600, 8, \"None\", 1, \"None\", 1000, 5000, 3000, true, false, false, 18, "
        "\"LF\", \"J@BAC\", 2, 8, \"Windows-1254\", \"127.0.0.1\", 8080, false, 30, true";
    // The literal already holds the 23 default values, so extra ", 1" values start at index 23;
    // full_array(24) has one value too many.
    for (int i = 23; i < values; ++i) s += ", 1";
    return s + "]";
}

struct ReadCase {
    const char* name;
    std::string input;
    bool ok;
    // Empty when ok is true.
    std::string error_part;  // when !ok: expected inside the message
};

class ConfigRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRead, FollowsTheReadRules) {
    const auto& tc = GetParam();
    auto c = parse_config(tc.input);
    if (tc.ok) {
        EXPECT_TRUE(c.has_value()) << c.error();
        return;
    }
    ASSERT_FALSE(c.has_value());
    // Only a fragment is required, so the message may carry extra detail and a position.
    EXPECT_NE(c.error().find(tc.error_part), std::string::npos) << c.error();
    // Only the JSON reader's own errors carry a position; the text check's do not.
    if (!tc.error_part.starts_with("Ayar alanı")) {
        EXPECT_NE(c.error().find(" at line "), std::string::npos) << c.error();
    }
}

// Depth counts the outer object too: 126 arrays inside {"x": } make 127 levels and pass, while 127
// make 128 and hit the limit. Duplicate keys fail even with equal values, but repeated unknown
// keys do not. Keys are case-sensitive, so "Baud_Rate" is skipped as unknown. -0, 9600.0 and 96e2
// are not unsigned integers. A byte-order mark, comments and a form feed are refused. An escaped
// NUL passes in an unknown key because the text check covers only known fields.
INSTANTIATE_TEST_SUITE_P(
    Rules, ConfigRead,
    ::testing::Values(
        ReadCase{"empty_object", "{}", true, ""}, ReadCase{"empty_array", "[]", true, ""},
        ReadCase{"whitespace_around", " \t\r\n{}\r\n\t ", true, ""}, ReadCase{"full_array", full_array(23), true, ""},
        ReadCase{"array_of_24", full_array(24), false, "invalid length 24"},
        ReadCase{"duplicate_equal_values", R"({"baud_rate": 9600, "baud_rate": 9600})", false,
                 "duplicate field `baud_rate`"},
        ReadCase{"unknown_keys_skipped",
                 R"({"x": null, "y": {"a": [1, -2.5, {"b": null}]}, "z": [], "baud_rate": 1200})", true, ""},
        ReadCase{"unknown_key_repeated", R"({"x": 1, "x": 2})", true, ""},
        ReadCase{"key_case_matters", R"({"Baud_Rate": "not a number"})", true, ""},
        ReadCase{"data_bits_300", R"({"data_bits": 300})", false, "invalid value: integer `300`, expected u8"},
        ReadCase{"data_bits_256", R"({"data_bits": 256})", false, "expected u8"},
        ReadCase{"data_bits_9_reads", R"({"data_bits": 9})", true, ""},
        ReadCase{"baud_string", R"({"baud_rate": "9600"})", false, "invalid type: string \"9600\", expected u32"},
        ReadCase{"baud_null", R"({"baud_rate": null})", false, "invalid type: null"},
        ReadCase{"baud_negative", R"({"baud_rate": -1})", false, "integer `-1`"},
        ReadCase{"baud_minus_zero", R"({"baud_rate": -0})", false, "expected u32"},
        ReadCase{"baud_fraction", R"({"baud_rate": 9600.0})", false, "floating point `9600.0`"},
        ReadCase{"baud_exponent", R"({"baud_rate": 96e2})", false, "floating point"},
        ReadCase{"u32_overflow", R"({"baud_rate": 4294967296})", false, "expected u32"},
        ReadCase{"u64_max", R"({"read_timeout_ms": 18446744073709551615})", true, ""},
        ReadCase{"u64_overflow", R"({"read_timeout_ms": 18446744073709551616})", false,
                 "invalid value: integer `18446744073709551616`, expected u64"},
        ReadCase{"u16_overflow", R"({"http_port": 65536})", false, "expected u16"},
        ReadCase{"bool_as_number", R"({"close_to_tray": 1})", false, "expected a boolean"},
        ReadCase{"bool_null", R"({"auto_reconnect": null})", false, "invalid type: null"},
        ReadCase{"text_null", R"({"parity": null})", false, "expected a string"},
        ReadCase{"text_as_number", R"(["COM1", 9600, 8, 5])", false, "expected a string"},
        ReadCase{"top_level_number", "5", false, "invalid type: integer `5`, expected struct Config"},
        ReadCase{"top_level_string", "\"x\"", false, "expected struct Config"},
        ReadCase{"top_level_null", "null", false, "expected struct Config"},
        ReadCase{"trailing_text", "{}x", false, "trailing characters"},
        ReadCase{"second_document", "{} {}", false, "trailing characters"},
        ReadCase{"trailing_nul", std::string("{}\0x", 4), false, "trailing characters"},
        ReadCase{"lone_trailing_nul", std::string("{}\0", 3), false, "trailing characters"},
        ReadCase{"nul_inside", std::string("{\"port_name\": \0}", 16), false, ""},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{}", false, ""}, ReadCase{"empty_file", "", false, ""},
        ReadCase{"comment", "{} // c", false, ""}, ReadCase{"syntax_error", R"({"baud_rate": })", false, ""},
        ReadCase{"unclosed", R"({"baud_rate": 1)", false, ""},
        ReadCase{"form_feed_is_not_white_space", "{}\f", false, ""},
        ReadCase{"depth_127_in_skipped_member", deep(126, "[", "]", R"({"x": )", "}"), true, ""},
        ReadCase{"depth_128_in_skipped_member", deep(127, "[", "]", R"({"x": )", "}"), false, "recursion limit"},
        ReadCase{"depth_127_objects", deep(126, R"({"a":)", "}", "{\"x\":", "}", "1"), true, ""},
        ReadCase{"depth_128_objects", deep(127, R"({"a":)", "}", "{\"x\":", "}", "1"), false, "recursion limit"},
        ReadCase{"long_port_name_is_text_check", R"({"port_name": ")" + std::string(257, 'a') + "\"}", false,
                 "Ayar alanı geçersiz veya çok uzun: COM portu."},
        ReadCase{"escaped_control_in_text", R"({"valid_prefixes": "A\tB"})", false,
                 "Ayar alanı geçersiz veya çok uzun: ilk karakterler."},
        ReadCase{"escaped_nul_in_unknown_key", R"({"note": "a\u0000b"})", true, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Errors from the JSON reader and the text check differ: only the first ends with a position.
TEST(ConfigJson, TextCheckMessageCarriesNoPosition) {
    // 33 characters is past the encoding field's length check; the whole message is compared, with
    // no position.
    auto c = parse_config(R"({"encoding": ")" + std::string(33, 'e') + "\"}");
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), "Ayar alanı geçersiz veya çok uzun: karakter kodlaması.");
}

// Reader errors reach warnings and log files: no library prefixes, no raw bytes of the file.
TEST(ConfigJson, ReaderErrorsAreCleanText) {
    // The inputs are invalid UTF-8 inside a string, a number beyond double range, bytes that are
    // not JSON, an invalid byte inside a literal, and a trailing comma. Each message must still be
    // valid UTF-8.
    for (std::string input : {std::string("{\"x\": \"\xff\xfe\"}"), std::string("{\"baud_rate\": 1E400}"),
                              std::string("\xc3\xa7"), std::string("{\"a\": tr\xff}"), std::string("[1,]")}) {
        auto c = parse_config(input);
        ASSERT_FALSE(c.has_value()) << input;
        EXPECT_TRUE(is_clean_utf8_text(c.error())) << c.error();
        EXPECT_EQ(c.error().find("json.exception"), std::string::npos) << c.error();
        EXPECT_EQ(c.error().find("last read"), std::string::npos) << c.error();
        EXPECT_NE(c.error().find(" at line 1 column "), std::string::npos) << c.error();
    }
}

TEST(ConfigJson, PositionCountsLinesAndColumns) {
    auto c = parse_config("{\n  \"baud_rate\": 1,\n  \"baud_rate\": 2\n}");
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), "duplicate field `baud_rate` at line 3 column 13");
}

TEST(ConfigJson, EqualityAndSerialEquality) {
    Config a, b;
    // http_port is not a serial field, so the records differ while serial equality holds.
    b.http_port = 9090;
    EXPECT_NE(a, b);
    EXPECT_TRUE(serial_settings_equal(a, b));

    Config c;
    // The lowercase name does not give the default parity, since both equalities fail.
    c.parity = Choice<Parity>::from_name("none");
    EXPECT_NE(a, c);
    EXPECT_FALSE(serial_settings_equal(a, c));

    // The eight fields that never restart a serial worker.
    Config d;
    // These eight plus the fifteen below make up all 23 fields of the file layout.
    d.stale_after_ms = 1;
    d.auto_start_serial = true;
    d.auto_start_http = true;
    d.http_host = "x";
    d.http_port = 1;
    d.file_log_serial = true;
    d.log_retention_days = 2;
    d.close_to_tray = false;
    EXPECT_TRUE(serial_settings_equal(a, d));

    // Each of the 15 serial fields on its own breaks serial equality.
    using Change = void (*)(Config&);
    // Each entry changes one serial field away from its default.
    const Change changes[] = {
        [](Config& x) { x.port_name = "COM2"; },
        [](Config& x) { x.baud_rate = 1; },
        [](Config& x) { x.data_bits = 7; },
        [](Config& x) { x.parity = Parity::Odd; },
        [](Config& x) { x.stop_bits = 2; },
        [](Config& x) { x.flow_control = FlowControl::Software; },
        [](Config& x) { x.read_timeout_ms = 51; },
        [](Config& x) { x.retry_interval_ms = 251; },
        [](Config& x) { x.auto_reconnect = false; },
        [](Config& x) { x.max_frame_bytes = 19; },
        [](Config& x) { x.delimiter = Delimiter::Cr; },
        [](Config& x) { x.valid_prefixes = "J"; },
        [](Config& x) { x.value_start = 1; },
        [](Config& x) { x.value_end = 9; },
        [](Config& x) { x.encoding = Encoding::Utf8; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        Config e;
        changes[i](e);
        // The index identifies the field whose change was missed.
        EXPECT_FALSE(serial_settings_equal(a, e)) << "change " << i;
    }
}

}  // namespace
}  // namespace kantar
