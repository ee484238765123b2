/*
 * Tests how the four choice fields round-trip through the settings file and how unknown names are
 * treated. Unknown names survive loading but fail the serial check until repair_loaded_config
 * resets them. The file also checks that each kFieldLimits row matches what check_limit,
 * save_config and the repair do at its bounds. default_text_with edits one quoted value in the
 * default record's pretty JSON, and with_value sets one limited field, saturating at its type's
 * maximum.
 */
#include "settings/checks.hpp"
#include "settings/choices.hpp"
#include "settings/config.hpp"
#include "settings/config_file.hpp"
#include "settings/limits.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kantar {
namespace {

// The default record's file text with one key's value replaced.
std::string default_text_with(std::string_view key, std::string_view value) {
    // The value is located by its "key": " prefix and runs to the next quote, so this works only
    // for string-valued keys.
    std::string text = *config_to_pretty_json(Config{});
    const std::string head = "\"" + std::string(key) + "\": \"";
    const std::size_t from = text.find(head) + head.size();
    const std::size_t to = text.find('"', from);
    return text.replace(from, to - from, value);
}

// The record with one limited field set; a value too big for the field's type is cut to it.
Config with_value(Config c, LimitedField field, std::uint64_t value) {
    // The lambda deduces each field's own type, so one body serves every limited field; std::min
    // caps the value, so UINT64_MAX stored in a uint16_t field would become 65535.
    auto set = [&](auto& f) {
        using T = std::remove_reference_t<decltype(f)>;
        f = static_cast<T>(std::min<std::uint64_t>(value, std::numeric_limits<T>::max()));
    };
    switch (field) {
        case LimitedField::BaudRate:
            set(c.baud_rate);
            break;
        case LimitedField::DataBits:
            set(c.data_bits);
            break;
        case LimitedField::StopBits:
            set(c.stop_bits);
            break;
        case LimitedField::ReadTimeout:
            set(c.read_timeout_ms);
            break;
        case LimitedField::StaleAfter:
            set(c.stale_after_ms);
            break;
        case LimitedField::RetryInterval:
            set(c.retry_interval_ms);
            break;
        case LimitedField::MaxFrameBytes:
            set(c.max_frame_bytes);
            break;
        case LimitedField::HttpPort:
            set(c.http_port);
            break;
        case LimitedField::LogRetentionDays:
            set(c.log_retention_days);
            break;
    }
    return c;
}

struct UnknownNameCase {
    const char* key;
    const char* label;
    std::vector<std::string> names;  // outside the field's list
};

// The rows include an empty name, a name with a leading blank and one of exactly 32 bytes. All of
// these still parse, unlike the 33-byte name refused at load below.
const std::vector<UnknownNameCase> kUnknownNames = {
    {"parity", "parite", {"none", "Mark", "", " None", std::string(32, 'N')}},
    {"flow_control", "akış kontrolü", {"RTS", "hardware", "XON"}},
    {"delimiter", "satır sonu", {"lf", "\\\\n", "CR LF"}},
    {"encoding", "karakter kodlaması", {"UTF8", "utf-8", "windows-1254", "ISO-8859-9"}},
};

// Every value writes its stored name (the file's, as listed here), reads back
// as itself and shows its label.
template <typename E>
void expect_names_round_trip(const char* key, Choice<E> Config::*field, std::vector<std::string_view> file_names) {
    // file_names must list the stored names in the same order as the ChoiceNames table rows, since
    // they are matched by index.
    const auto& table = ChoiceNames<E>::table;
    ASSERT_EQ(table.size(), file_names.size()) << key;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ChoiceName<E>& row = table[i];
        SCOPED_TRACE(std::string(key) + " = " + std::string(file_names[i]));
        Config c;
        c.*field = row.value;
        const std::string text = *config_to_pretty_json(c);
        // Writing the record must change only this key's text relative to the default file.
        EXPECT_EQ(text, default_text_with(key, file_names[i]));
        auto back = parse_config(text);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, c);
        EXPECT_EQ((*back).*field, row.value);
        EXPECT_EQ(Choice<E>::from_name(row.name).known(), row.value);
        EXPECT_EQ((c.*field).name(), row.name);
        EXPECT_EQ((c.*field).label(), row.label);
        EXPECT_EQ(validate_serial_settings(c), std::nullopt);
        // A known name needs no repair, so no label may be returned.
        EXPECT_TRUE(repair_loaded_config(c).empty());
    }
}

TEST(ChoiceNames, EveryValueRoundTripsThroughItsStoredName) {
    expect_names_round_trip("parity", &Config::parity, {"None", "Even", "Odd"});
    expect_names_round_trip("flow_control", &Config::flow_control, {"None", "Software", "Hardware"});
    expect_names_round_trip("delimiter", &Config::delimiter, {"LF", "CR", "CRLF", "None"});
    expect_names_round_trip("encoding", &Config::encoding, {"Windows-1254", "UTF-8"});
}

// A name outside the list reads, writes back as read, is refused by the serial
// check and reset by the load-time repair; a name too long to be one refuses the file.
TEST(ChoiceNames, AnUnknownNameIsKeptUntilTheRepairResetsIt) {
    const std::string defaults = *config_to_pretty_json(Config{});
    for (const auto& field : kUnknownNames) {
        for (const std::string& name : field.names) {
            SCOPED_TRACE(std::string(field.key) + " = \"" + name + "\"");
            const std::string text = default_text_with(field.key, name);
            auto read = parse_config(text);
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_NE(*read, Config{});
            // An unknown name must be written back byte for byte as it was read.
            EXPECT_EQ(config_to_pretty_json(*read), text);
            EXPECT_EQ(validate_serial_settings(*read), "Seri port seçeneklerinden biri geçersiz.");
            EXPECT_EQ(validate_http_settings(*read), std::nullopt);
            Config repaired = *read;
            EXPECT_EQ(repair_loaded_config(repaired), std::vector<std::string>{field.label});
            EXPECT_EQ(config_to_pretty_json(repaired), defaults);
        }
        // A 33-byte name fails, as do two JSON escapes that decode to a CR and to U+0085. The load
        // refuses the whole file with the text-field message rather than keeping the name.
        for (const std::string& bad : {std::string(33, 'N'), std::string("LF\\r"), std::string("\\u0085")}) {
            SCOPED_TRACE(std::string(field.key) + " = \"" + bad + "\"");
            EXPECT_EQ(parse_config(default_text_with(field.key, bad)),
                      std::unexpected("Ayar alanı geçersiz veya çok uzun: " + std::string(field.label) + "."));
        }
    }
}

// Each row's bounds are what the checks accept: min and max pass, one beyond
// either is refused with the row's message; the repair mends only the latter.
TEST(FieldLimits, MatchWhatTheChecksAcceptAndTheRepairMends) {
    testing::TempDir dir;
    const auto path = dir / "kantar" / "ayarlar.json";
    for (const FieldLimit& limit : kFieldLimits) {
        // Room for a one-byte frame, so the smallest packet length is valid too.
        Config base;
        // The value field is narrowed to bytes 0 to 1 so a one-byte frame, the smallest allowed,
        // passes the value-field rules too.
        base.value_start = 0;
        base.value_end = 1;
        ASSERT_TRUE(save_config(path, base).has_value());
        // Saturating UINT64_MAX into the field and reading it back gives the field type's maximum;
        // the max + 1 probe is skipped when the type cannot hold it.
        const std::uint64_t type_max = limited_value(with_value(base, limit.field, UINT64_MAX), limit.field);
        // A message that names a range names this row's.
        if (std::any_of(limit.message.begin(), limit.message.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
            EXPECT_NE(limit.message.find(" " + std::to_string(limit.min) + " ile " + std::to_string(limit.max) + " "),
                      std::string_view::npos)
                << limit.message;
        }

        struct Probe {
            std::uint64_t value;
            bool accepted;
        };
        std::vector<Probe> probes = {{limit.min, true}, {limit.max, true}};
        // The min - 1 probe is skipped when min is 0, so the unsigned value does not wrap round.
        if (limit.min > 0) probes.push_back({limit.min - 1, false});
        if (limit.max < type_max) probes.push_back({limit.max + 1, false});
        for (const Probe& probe : probes) {
            SCOPED_TRACE(std::string(limit.label) + " = " + std::to_string(probe.value));
            Config c = with_value(base, limit.field, probe.value);
            // Asserts that the probe value fits the field, so the checks below see the intended
            // value and not a capped one.
            ASSERT_EQ(limited_value(c, limit.field), probe.value);
            EXPECT_EQ(check_limit(c, limit.field).has_value(), !probe.accepted);
            // save_config must refuse an out-of-range record with the row's own message, and must
            // succeed for values inside the range.
            auto saved = save_config(path, c);
            Config repaired = c;
            const std::vector<std::string> labels = repair_loaded_config(repaired);
            if (probe.accepted) {
                EXPECT_TRUE(saved.has_value()) << saved.error();
                EXPECT_TRUE(labels.empty());
                EXPECT_EQ(repaired, c);
                continue;
            }
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(saved.error(), limit.message);
            EXPECT_EQ(labels, std::vector<std::string>{std::string(limit.label)});
            // A Clamp row mends to the nearest bound, so a value one below min becomes min. Any
            // other row resets the field to the value in a default-constructed Config.
            const std::uint64_t mended = limit.repair == OutOfRange::Clamp
                                             ? std::clamp(probe.value, limit.min, limit.max)
                                             : limited_value(Config{}, limit.field);
            EXPECT_EQ(repaired, with_value(c, limit.field, mended));
        }
    }
}

}  // namespace
}  // namespace kantar
