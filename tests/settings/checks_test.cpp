/*
 * Tests the settings checks through table-driven gtest suites. Each CheckCase starts from a
 * default Config, applies its change lambda and compares the function's optional message with the
 * expected one. Suites cover check_text_fields, validate_serial_settings and
 * validate_http_settings, and direct loops cover is_valid_listen_host. Where a row breaks several
 * fields, the expected message pins which check runs first. The Repair suite compares
 * repair_loaded_config's returned labels and mended record with an expected copy. It then requires
 * the result to pass the serial check and the HTTP check once a valid host is put in.
 */
#include "settings/checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kantar {
namespace {

// The name becomes the gtest parameter name through each instantiation's lambda, so within a suite
// it must be unique and use only letters, digits and underscores.
struct CheckCase {
    const char* name;
    // Edits the default-constructed record in place; an empty lambda tests the defaults
    // themselves.
    std::function<void(Config&)> change;
    std::optional<std::string> expected;  // nullopt: the check passes
};

// The suites compare whole strings, so the label text and the trailing period must match what
// check_text_fields builds exactly.
std::string text_message(const char* label) { return std::string("Ayar alanı geçersiz veya çok uzun: ") + label + "."; }

class TextFields : public ::testing::TestWithParam<CheckCase> {};

// Only the first failing field's message is returned, so each row expects one message even when
// its change breaks several fields.
TEST_P(TextFields, GiveTheFirstFailingLabel) {
    Config c;
    GetParam().change(c);
    EXPECT_EQ(check_text_fields(c), GetParam().expected);
}

// Rows probe each length limit at its edge. port_name passes at 256 bytes and fails at 257,
// http_host fails at 254, valid_prefixes fails at 4097, and a choice name passes at 32 and fails
// at 33. Tab, DEL, CR and the C1 controls U+0085 and U+009F are refused, as is a lone UTF-8 lead
// byte, while U+00A0 passes.
INSTANTIATE_TEST_SUITE_P(
    Table, TextFields,
    ::testing::Values(
        CheckCase{"defaults", [](Config&) {}, std::nullopt},
        CheckCase{"port_256", [](Config& c) { c.port_name = std::string(256, 'p'); }, std::nullopt},
        CheckCase{"port_257", [](Config& c) { c.port_name = std::string(257, 'p'); }, text_message("COM portu")},
        CheckCase{"host_254", [](Config& c) { c.http_host = std::string(254, 'h'); }, text_message("HTTP adresi")},
        CheckCase{"prefixes_4097", [](Config& c) { c.valid_prefixes = std::string(4097, 'J'); },
                  text_message("ilk karakterler")},
        CheckCase{"prefixes_tab", [](Config& c) { c.valid_prefixes = "J\tB"; }, text_message("ilk karakterler")},
        CheckCase{"parity_33", [](Config& c) { c.parity = Choice<Parity>::from_name(std::string(33, 'N')); },
                  text_message("parite")},
        CheckCase{"flow_del", [](Config& c) { c.flow_control = Choice<FlowControl>::from_name("None\x7f"); },
                  text_message("akış kontrolü")},
        CheckCase{"delimiter_cr", [](Config& c) { c.delimiter = Choice<Delimiter>::from_name("\r"); },
                  text_message("satır sonu")},
        CheckCase{"encoding_33", [](Config& c) { c.encoding = Choice<Encoding>::from_name(std::string(33, 'e')); },
                  text_message("karakter kodlaması")},
        CheckCase{"encoding_32", [](Config& c) { c.encoding = Choice<Encoding>::from_name(std::string(32, 'e')); },
                  std::nullopt},
        CheckCase{"port_c1_control", [](Config& c) { c.port_name = "COM\u00851"; }, text_message("COM portu")},
        CheckCase{"port_u009f", [](Config& c) { c.port_name = "\u009f"; }, text_message("COM portu")},
        CheckCase{"port_nbsp_passes", [](Config& c) { c.port_name = "COM\u00a01"; }, std::nullopt},
        CheckCase{"port_ill_formed", [](Config& c) { c.port_name = "\xc3"; }, text_message("COM portu")},
        CheckCase{"empty_texts_pass",
                  [](Config& c) {
                      // Empty texts pass here; an empty valid_prefixes is refused only later, by
                      // the serial check.
                      c.port_name = c.http_host = c.valid_prefixes = "";
                      c.parity = Choice<Parity>::from_name("");
                      c.flow_control = Choice<FlowControl>::from_name("");
                      c.delimiter = Choice<Delimiter>::from_name("");
                      c.encoding = Choice<Encoding>::from_name("");
                  },
                  std::nullopt},
        // Order: port_name is checked before encoding.
        CheckCase{"first_failure_wins",
                  [](Config& c) {
                      c.encoding = Choice<Encoding>::from_name(std::string(40, 'e'));
                      // A control byte makes port_name fail while the 40-byte encoding name fails
                      // too.
                      c.port_name = "\x01";
                  },
                  text_message("COM portu")}),
    [](const auto& p) { return std::string(p.param.name); });

// Runs the same CheckCase shape against validate_serial_settings, which starts with the text-field
// check.
class SerialCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SerialCheck, GivesTheFirstFailingMessage) {
    Config c;
    GetParam().change(c);
    EXPECT_EQ(validate_serial_settings(c), GetParam().expected);
}

// One message covers every unknown choice name and every out-of-set data or stop bit count, so
// these rows cannot tell which option was refused.
const char* const kOptions = "Seri port seçeneklerinden biri geçersiz.";
const char* const kValueStart = "Değer başlangıcı bitişten ve paket uzunluğundan küçük olmalı.";

// The accepted ranges are read timeout 50 to 60000, stale time 100 to 300000, retry 250 to 60000,
// frame 1 to 4096, data bits 5 to 8 and stop bits 1 to 2. The value field needs value_start below
// both value_end and max_frame_bytes, and value_end at most max_frame_bytes. The default frame
// length is what lets 18 pass and 19 fail. Choice names match case-sensitively, so "none" is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialCheck,
    ::testing::Values(
        CheckCase{"defaults", [](Config&) {}, std::nullopt},
        CheckCase{"text_first",
                  [](Config& c) {
                      // Both the zero baud rate and the 33-byte parity name are bad; the text
                      // message is expected, so text checks run before numeric ones.
                      c.baud_rate = 0;
                      c.parity = Choice<Parity>::from_name(std::string(33, 'x'));
                  },
                  text_message("parite")},
        CheckCase{"baud_zero_before_timeout",
                  [](Config& c) {
                      // The timeout of 10 is also out of range, so this row fixes baud rate as
                      // checked before read timeout.
                      c.baud_rate = 0;
                      c.read_timeout_ms = 10;
                  },
                  "Baud hızı sıfır olamaz."},
        CheckCase{"timeout_49", [](Config& c) { c.read_timeout_ms = 49; },
                  "Zaman aşımı 50 ile 60000 ms arasında olmalı."},
        CheckCase{"timeout_50", [](Config& c) { c.read_timeout_ms = 50; }, std::nullopt},
        CheckCase{"timeout_60001", [](Config& c) { c.read_timeout_ms = 60001; },
                  "Zaman aşımı 50 ile 60000 ms arasında olmalı."},
        CheckCase{"stale_99", [](Config& c) { c.stale_after_ms = 99; },
                  "Veri bayatlama süresi 100 ile 300000 ms arasında olmalı."},
        CheckCase{"stale_300000", [](Config& c) { c.stale_after_ms = 300000; }, std::nullopt},
        CheckCase{"retry_249", [](Config& c) { c.retry_interval_ms = 249; },
                  "Yeniden deneme aralığı 250 ile 60000 ms arasında olmalı."},
        CheckCase{"retry_60001", [](Config& c) { c.retry_interval_ms = 60001; },
                  "Yeniden deneme aralığı 250 ile 60000 ms arasında olmalı."},
        CheckCase{"frame_0", [](Config& c) { c.max_frame_bytes = 0; },
                  "Paket uzunluğu 1 ile 4096 bayt arasında olmalı."},
        CheckCase{"frame_4097", [](Config& c) { c.max_frame_bytes = 4097; },
                  "Paket uzunluğu 1 ile 4096 bayt arasında olmalı."},
        CheckCase{"prefixes_empty", [](Config& c) { c.valid_prefixes = ""; },
                  "Başlangıç karakterleri boş olamaz ve ASCII olmalı."},
        CheckCase{"prefixes_non_ascii", [](Config& c) { c.valid_prefixes = "Jğ"; },
                  "Başlangıç karakterleri boş olamaz ve ASCII olmalı."},
        CheckCase{"start_equals_end",
                  [](Config& c) {
                      // Equal start and end leave a zero-width value field, which the check
                      // refuses.
                      c.value_start = 8;
                      c.value_end = 8;
                  },
                  kValueStart},
        CheckCase{"start_at_frame_length",
                  [](Config& c) {
                      // value_end 5 also exceeds the 4-byte frame, yet the start message is
                      // expected, so the start rule is checked before the end-beyond-frame rule.
                      c.max_frame_bytes = 4;
                      c.value_start = 4;
                      c.value_end = 5;
                  },
                  kValueStart},
        CheckCase{"end_beyond_frame", [](Config& c) { c.value_end = 19; },
                  "Değer bitişi azami paket uzunluğunu aşamaz."},
        CheckCase{"end_equals_frame", [](Config& c) { c.value_end = 18; }, std::nullopt},
        CheckCase{"parity_lower_case", [](Config& c) { c.parity = Choice<Parity>::from_name("none"); }, kOptions},
        CheckCase{"flow_unknown", [](Config& c) { c.flow_control = Choice<FlowControl>::from_name("RTS"); }, kOptions},
        CheckCase{"delimiter_unknown", [](Config& c) { c.delimiter = Choice<Delimiter>::from_name("lf"); }, kOptions},
        CheckCase{"encoding_unknown", [](Config& c) { c.encoding = Choice<Encoding>::from_name("UTF8"); }, kOptions},
        CheckCase{"data_bits_4", [](Config& c) { c.data_bits = 4; }, kOptions},
        CheckCase{"data_bits_9", [](Config& c) { c.data_bits = 9; }, kOptions},
        CheckCase{"data_bits_5", [](Config& c) { c.data_bits = 5; }, std::nullopt},
        CheckCase{"stop_bits_0", [](Config& c) { c.stop_bits = 0; }, kOptions},
        CheckCase{"stop_bits_3", [](Config& c) { c.stop_bits = 3; }, kOptions},
        CheckCase{"other_options_pass",
                  [](Config& c) {
                      // Enum values assign directly to the Choice fields. The row also shows that
                      // the serial check ignores port_name, http_host, http_port and
                      // log_retention_days even when empty, malformed or zero.
                      c.parity = Parity::Even;
                      c.flow_control = FlowControl::Software;
                      c.delimiter = Delimiter::None;
                      c.encoding = Encoding::Utf8;
                      c.stop_bits = 2;
                      c.port_name = "";
                      c.http_host = "not a host";
                      c.http_port = 0;
                      c.log_retention_days = 0;
                  },
                  std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Expected whenever the host, after its surrounding blanks are dropped, fails is_valid_listen_host
// or is empty.
const char* const kHostMessage =
    "HTTP dinleme adresi geçersiz. Yalnızca IP adresi veya ana makine adı yazın; portu TCP portu "
    "alanına girin, http:// yazmayın.";

// Runs the CheckCase table against validate_http_settings, which also starts with the text-field
// check.
class HttpCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(HttpCheck, GivesTheFirstFailingMessage) {
    Config c;
    GetParam().change(c);
    EXPECT_EQ(validate_http_settings(c), GetParam().expected);
}

// Surrounding ASCII blanks and Unicode spaces such as U+3000 and U+2003 are dropped before the
// host is judged, but an empty or blanks-only host still fails. The stale-time range matches the
// serial check's, and serial-only fields are not looked at.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpCheck,
    ::testing::Values(
        CheckCase{"defaults", [](Config&) {}, std::nullopt},
        CheckCase{"text_first", [](Config& c) { c.http_host = std::string(254, 'a'); }, text_message("HTTP adresi")},
        CheckCase{"host_blanks_around", [](Config& c) { c.http_host = " 127.0.0.1 "; }, std::nullopt},
        CheckCase{"host_unicode_space_around", [](Config& c) { c.http_host = "\u3000localhost\u2003"; }, std::nullopt},
        CheckCase{"host_with_scheme", [](Config& c) { c.http_host = "http://127.0.0.1"; }, kHostMessage},
        CheckCase{"host_empty", [](Config& c) { c.http_host = ""; }, kHostMessage},
        CheckCase{"host_only_blanks", [](Config& c) { c.http_host = "   "; }, kHostMessage},
        CheckCase{"port_zero_before_stale",
                  [](Config& c) {
                      // The stale time of 50 is also out of range; the port message is expected,
                      // so the port is checked first.
                      c.http_port = 0;
                      c.stale_after_ms = 50;
                  },
                  "HTTP TCP portu 1 ile 65535 arasında olmalı."},
        CheckCase{"stale_300001", [](Config& c) { c.stale_after_ms = 300001; },
                  "Veri bayatlama süresi 100 ile 300000 ms arasında olmalı."},
        CheckCase{"serial_fields_ignored",
                  [](Config& c) {
                      // Both values would fail the serial check, but the HTTP check passes, so it
                      // judges none of the serial fields.
                      c.baud_rate = 0;
                      c.parity = Choice<Parity>::from_name("x");
                  },
                  std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Blanks are trimmed only for judging; the stored field must keep them, so the check must not
// write back into the record.
TEST(HttpCheck, LeavesTheStoredHostAlone) {
    Config c;
    c.http_host = " 127.0.0.1 ";
    EXPECT_FALSE(validate_http_settings(c).has_value());
    EXPECT_EQ(c.http_host, " 127.0.0.1 ");
}

// Accepts dotted IPv4 including a zero-padded octet, full, compressed and IPv4-mapped IPv6, and
// host names with labels up to 63 characters and a total up to 253.
TEST(ListenHost, AcceptsAddressesAndHostNames) {
    std::string label63(63, 'a');
    // Three 63-character labels, three dots and a 61-character label give 189 + 3 + 61 = 253, the
    // longest accepted name.
    std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(name253.size(), 253u);
    for (const std::string& host :
         std::vector<std::string>{"127.0.0.1", "0.0.0.0", "255.255.255.255", "localhost", "::1", "::", "fe80::1",
                                  "2001:db8::8a2e:370:7334", "1:2:3:4:5:6:7:8", "::ffff:192.168.1.1",
                                  "1::", "kantar-pc.local", "PC1", "a", "192.168.001.1", label63, name253}) {
        EXPECT_TRUE(is_valid_listen_host(host)) << host;
    }
}

TEST(ListenHost, RefusesEverythingElse) {
    std::string label64(64, 'a');
    // Same shape with a last label of 62, giving 254, one beyond the longest accepted name.
    std::string name254 =
        std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(62, 'b');
    ASSERT_EQ(name254.size(), 254u);
    // Refuses schemes, port suffixes, brackets, zone ids, edge hyphens, empty labels, leading or
    // trailing dots, spaces, underscores, non-ASCII, wrong IPv6 group counts and a doubled "::". A
    // leading blank is refused too, since only validate_http_settings trims.
    for (const std::string& host : std::vector<std::string>{"",
                                                            "http://127.0.0.1",
                                                            "127.0.0.1:8080",
                                                            "[::1]",
                                                            "-pc",
                                                            "pc-",
                                                            "a..b",
                                                            "pc.",
                                                            ".pc",
                                                            "my pc",
                                                            "my_pc",
                                                            "kantarçı",
                                                            "1:2:3:4:5:6:7:8:9",
                                                            "1::2::3",
                                                            ":::",
                                                            "1:2:3:4:5:6:7",
                                                            "fe80::1%eth0",
                                                            " localhost",
                                                            label64,
                                                            name254}) {
        EXPECT_FALSE(is_valid_listen_host(host)) << host;
    }
}

// labels is the exact list repair_loaded_config must return, in the order the repair visits
// fields.
struct RepairCase {
    const char* name;
    std::function<void(Config&)> change;
    std::vector<std::string> labels;
    std::function<void(Config&)> expect;  // applied to the input to build the expected record
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

// expect is applied to a copy taken after change, so any field it leaves alone must come out of
// the repair unchanged.
TEST_P(Repair, ChangesOnlyWhatIsOutOfRange) {
    Config c;
    GetParam().change(c);
    Config expected = c;
    GetParam().expect(expected);
    EXPECT_EQ(repair_loaded_config(c), GetParam().labels);
    EXPECT_EQ(c, expected);
    // A repaired record passes the serial check and all HTTP rules but the host.
    EXPECT_EQ(validate_serial_settings(c), std::nullopt);
    // The repair never touches http_host, so a valid host is put in before the HTTP check;
    // otherwise a row with a bad host would fail.
    c.http_host = "127.0.0.1";
    EXPECT_EQ(validate_http_settings(c), std::nullopt);
    // Retention has no check here, so its 1 to 365 range is asserted directly.
    EXPECT_GE(c.log_retention_days, 1);
    EXPECT_LE(c.log_retention_days, 365);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Repair,
    ::testing::Values(RepairCase{"valid_record", [](Config&) {}, {}, [](Config&) {}},
                      RepairCase{"everything_broken",
                                 [](Config& c) {
                                     // Every repaired field is broken at once, so the expected
                                     // label list also fixes the order in which the repair visits
                                     // fields.
                                     c.baud_rate = 0;
                                     c.data_bits = 9;
                                     c.parity = Choice<Parity>::from_name("none");
                                     c.stop_bits = 0;
                                     c.flow_control = Choice<FlowControl>::from_name("hardware");
                                     c.delimiter = Choice<Delimiter>::from_name("crlf");
                                     c.encoding = Choice<Encoding>::from_name("utf-8");
                                     c.valid_prefixes = "";
                                     c.http_port = 0;
                                     c.read_timeout_ms = 10;
                                     c.stale_after_ms = 400000;
                                     c.retry_interval_ms = 0;
                                     c.max_frame_bytes = 5000;
                                     c.log_retention_days = 1000;
                                     c.value_start = 9000;
                                     c.value_end = 9000;
                                 },
                                 {"baud hızı", "veri bitleri", "parite", "durma bitleri", "akış kontrolü", "satır sonu",
                                  "karakter kodlaması", "ilk karakterler", "TCP portu", "okuma zaman aşımı",
                                  "veri bayatlama süresi", "yeniden deneme aralığı", "azami paket uzunluğu",
                                  "log saklama süresi", "değer alanı konumları"},
                                 [](Config& c) {
                                     // Out-of-range values bounded on one side are clamped: data
                                     // bits 9 gives 8, stop bits 0 gives 1, a timeout of 10 gives
                                     // 50, a stale time of 400000 gives 300000, a retry of 0 gives
                                     // 250, a frame of 5000 gives 4096 and retention of 1000 gives
                                     // 365. Baud rate 0 and HTTP port 0 are not clamped to 1 but
                                     // become 9600 and 8080. Unknown choice names become None,
                                     // None, Lf and Windows1254, and an empty valid_prefixes
                                     // becomes "J@BAC".
                                     c.baud_rate = 9600;
                                     c.data_bits = 8;
                                     c.parity = Parity::None;
                                     c.stop_bits = 1;
                                     c.flow_control = FlowControl::None;
                                     c.delimiter = Delimiter::Lf;
                                     c.encoding = Encoding::Windows1254;
                                     c.valid_prefixes = "J@BAC";
                                     c.http_port = 8080;
                                     c.read_timeout_ms = 50;
                                     c.stale_after_ms = 300000;
                                     c.retry_interval_ms = 250;
                                     c.max_frame_bytes = 4096;
                                     c.log_retention_days = 365;
                                     // The frame length is mended first, so value_end 9000 is cut
                                     // to the new 4096 and value_start is then placed just below
                                     // it at 4095.
                                     c.value_end = 4096;
                                     c.value_start = 4095;
                                 }},
                      RepairCase{"frame_zero_moves_value_field",
                                 [](Config& c) {
                                     // The frame becomes 1 and the value field is judged against
                                     // that mended length: end 9 drops to 1 and start 5 drops to
                                     // 0.
                                     c.max_frame_bytes = 0;
                                     c.value_start = 5;
                                     c.value_end = 9;
                                 },
                                 {"azami paket uzunluğu", "değer alanı konumları"},
                                 [](Config& c) {
                                     c.max_frame_bytes = 1;
                                     c.value_start = 0;
                                     c.value_end = 1;
                                 }},
                      // value_start equal to value_end must move too, or the record fails the serial check.
                      RepairCase{"start_equal_to_end",
                                 [](Config& c) {
                                     // Start is lowered to end - 1, here 8 to 7, rather than end
                                     // being raised.
                                     c.value_start = 8;
                                     c.value_end = 8;
                                 },
                                 {"değer alanı konumları"},
                                 [](Config& c) { c.value_start = 7; }},
                      RepairCase{"end_zero",
                                 [](Config& c) {
                                     // When end is 0, start cannot go lower, so end is raised to 1
                                     // instead and start stays 0.
                                     c.value_start = 0;
                                     c.value_end = 0;
                                 },
                                 {"değer alanı konumları"},
                                 [](Config& c) { c.value_end = 1; }},
                      RepairCase{"end_beyond_frame_only",
                                 [](Config& c) { c.value_end = 30; },
                                 {"değer alanı konumları"},
                                 [](Config& c) { c.value_end = 18; }},
                      RepairCase{"retention_zero",
                                 [](Config& c) { c.log_retention_days = 0; },
                                 {"log saklama süresi"},
                                 [](Config& c) { c.log_retention_days = 1; }},
                      RepairCase{"prefix_above_127",
                                 [](Config& c) { c.valid_prefixes = "J\x80"; },
                                 {"ilk karakterler"},
                                 [](Config& c) { c.valid_prefixes = "J@BAC"; }},
                      RepairCase{"port_and_host_untouched",
                                 [](Config& c) {
                                     // No labels and no changes are expected: the repair judges
                                     // neither port_name nor http_host, and leaves the two
                                     // booleans as they are.
                                     c.port_name = "";
                                     c.http_host = "bad host";
                                     c.auto_reconnect = false;
                                     c.close_to_tray = false;
                                 },
                                 {},
                                 [](Config&) {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kantar
