// The JSON form of Config: the pretty writer and the strict reader.
#include "common/try.hpp"
#include "settings/checks.hpp"
#include "settings/config.hpp"
#include "settings/json_document.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace kantar {
namespace {

using ReadResult = std::expected<void, std::string>;

// Reads an unsigned integer, passing the field type's own maximum as the bound (255 for a u8
// field, 65535 for a u16) together with the type's name, then narrows the returned value to T with
// a cast.
template <typename T>
ReadResult read_into(const json::Node& node, T& field, std::string_view type_name) {
    field = static_cast<T>(KANTAR_TRY_VALUE(json::read_unsigned(node, std::numeric_limits<T>::max(), type_name)));
    return {};
}

ReadResult read_into(const json::Node& node, std::string& field) {
    field = KANTAR_TRY_VALUE(json::read_string(node));
    return {};
}

// Choice fields are stored by name: the JSON string goes to Choice<E>::from_name, so the names
// accepted are whatever that function accepts.
template <typename E>
ReadResult read_into(const json::Node& node, Choice<E>& field) {
    field = Choice<E>::from_name(KANTAR_TRY_VALUE(json::read_string(node)));
    return {};
}

ReadResult read_into(const json::Node& node, bool& field) {
    field = KANTAR_TRY_VALUE(json::read_bool(node));
    return {};
}

// Pairs a JSON key with a reader that stores into one Config member; the readers are captureless
// lambdas that convert to plain function pointers, which lets kFields be a constexpr table.
struct Field {
    const char* key;
    ReadResult (*read)(const json::Node&, Config&);
};

// The 23 keys in record order: the order of the array form and of the written form.
constexpr std::array<Field, 23> kFields{{
    {"port_name", [](const json::Node& n, Config& c) { return read_into(n, c.port_name); }},
    {"baud_rate", [](const json::Node& n, Config& c) { return read_into(n, c.baud_rate, "u32"); }},
    {"data_bits", [](const json::Node& n, Config& c) { return read_into(n, c.data_bits, "u8"); }},
    {"parity", [](const json::Node& n, Config& c) { return read_into(n, c.parity); }},
    {"stop_bits", [](const json::Node& n, Config& c) { return read_into(n, c.stop_bits, "u8"); }},
    {"flow_control", [](const json::Node& n, Config& c) { return read_into(n, c.flow_control); }},
    {"read_timeout_ms", [](const json::Node& n, Config& c) { return read_into(n, c.read_timeout_ms, "u64"); }},
    {"stale_after_ms", [](const json::Node& n, Config& c) { return read_into(n, c.stale_after_ms, "u64"); }},
    {"retry_interval_ms", [](const json::Node& n, Config& c) { return read_into(n, c.retry_interval_ms, "u64"); }},
    {"auto_reconnect", [](const json::Node& n, Config& c) { return read_into(n, c.auto_reconnect); }},
    {"auto_start_serial", [](const json::Node& n, Config& c) { return read_into(n, c.auto_start_serial); }},
    {"auto_start_http", [](const json::Node& n, Config& c) { return read_into(n, c.auto_start_http); }},
    {"max_frame_bytes", [](const json::Node& n, Config& c) { return read_into(n, c.max_frame_bytes, "u64"); }},
    {"delimiter", [](const json::Node& n, Config& c) { return read_into(n, c.delimiter); }},
    {"valid_prefixes", [](const json::Node& n, Config& c) { return read_into(n, c.valid_prefixes); }},
    {"value_start", [](const json::Node& n, Config& c) { return read_into(n, c.value_start, "u64"); }},
    {"value_end", [](const json::Node& n, Config& c) { return read_into(n, c.value_end, "u64"); }},
    {"encoding", [](const json::Node& n, Config& c) { return read_into(n, c.encoding); }},
    {"http_host", [](const json::Node& n, Config& c) { return read_into(n, c.http_host); }},
    {"http_port", [](const json::Node& n, Config& c) { return read_into(n, c.http_port, "u16"); }},
    {"file_log_serial", [](const json::Node& n, Config& c) { return read_into(n, c.file_log_serial); }},
    {"log_retention_days", [](const json::Node& n, Config& c) { return read_into(n, c.log_retention_days, "u16"); }},
    {"close_to_tray", [](const json::Node& n, Config& c) { return read_into(n, c.close_to_tray); }},
}};

// Accepts two forms of the record: an object read by key, and an array read by position in kFields
// order. In both forms, absent fields keep the values of a default-constructed Config, and the
// first failing field read ends the whole read with that field's error. Any other JSON kind is
// refused, with its described type, at the root's position.
[[nodiscard]] std::expected<Config, std::string> read_config(const json::Node& root) {
    Config config;
    if (root.kind == json::Node::Kind::Object) {
        // One flag per entry of kFields, so a repeated known key is caught while repeated unknown
        // keys pass.
        std::array<bool, kFields.size()> seen{};
        for (std::size_t m = 0; m < root.members.size(); ++m) {
            const auto& [key, value] = root.members[m];
            // Linear search of the 23 keys for each member; a key matching none of them leaves
            // this loop with no effect.
            for (std::size_t f = 0; f < kFields.size(); ++f) {
                if (key != kFields[f].key) continue;
                if (seen[f]) {
                    // The error points at the key of the second occurrence, e.g. a second
                    // `baud_rate` is reported at its own key position after the first value was
                    // already stored.
                    return std::unexpected(json::error_at(fmt::format("duplicate field `{}`", key), root.key_pos[m]));
                }
                seen[f] = true;
                KANTAR_TRY(kFields[f].read(value, config));
                break;
            }
            // Keys that are not fields are skipped with their values.
        }
        return config;
    }
    if (root.kind == json::Node::Kind::Array) {
        // Fewer than 23 items is allowed and leaves the rest at their defaults; more is refused
        // with the error placed at the first extra item, e.g. 25 items reports length 25 at
        // items[23].
        if (root.items.size() > kFields.size()) {
            return std::unexpected(json::error_at(
                fmt::format("invalid length {}, expected struct Config with 23 elements", root.items.size()),
                root.items[kFields.size()].pos));
        }
        for (std::size_t i = 0; i < root.items.size(); ++i) {
            KANTAR_TRY(kFields[i].read(root.items[i], config));
        }
        return config;
    }
    return std::unexpected(
        json::error_at(fmt::format("invalid type: {}, expected struct Config", json::describe(root)), root.pos));
}

}  // namespace

// Compares only the fields that shape the serial link and its framing; stale_after_ms, the
// auto-start flags, the HTTP host and port, file_log_serial, log_retention_days and close_to_tray
// are left out, so two records that differ only there compare equal.
bool serial_settings_equal(const Config& a, const Config& b) {
    return a.port_name == b.port_name && a.baud_rate == b.baud_rate && a.data_bits == b.data_bits &&
           a.parity == b.parity && a.stop_bits == b.stop_bits && a.flow_control == b.flow_control &&
           a.read_timeout_ms == b.read_timeout_ms && a.retry_interval_ms == b.retry_interval_ms &&
           a.auto_reconnect == b.auto_reconnect && a.max_frame_bytes == b.max_frame_bytes &&
           a.delimiter == b.delimiter && a.valid_prefixes == b.valid_prefixes && a.value_start == b.value_start &&
           a.value_end == b.value_end && a.encoding == b.encoding;
}

// ordered_json keeps insertion order, so the keys come out in kFields order and the written object
// also matches the array form; Choice members are written by name, the form the reader hands back
// to from_name, and dump(2) indents by two spaces.
std::expected<std::string, std::string> config_to_pretty_json(const Config& c) {
    nlohmann::ordered_json j;
    j["port_name"] = c.port_name;
    j["baud_rate"] = c.baud_rate;
    j["data_bits"] = c.data_bits;
    j["parity"] = std::string(c.parity.name());
    j["stop_bits"] = c.stop_bits;
    j["flow_control"] = std::string(c.flow_control.name());
    j["read_timeout_ms"] = c.read_timeout_ms;
    j["stale_after_ms"] = c.stale_after_ms;
    j["retry_interval_ms"] = c.retry_interval_ms;
    j["auto_reconnect"] = c.auto_reconnect;
    j["auto_start_serial"] = c.auto_start_serial;
    j["auto_start_http"] = c.auto_start_http;
    j["max_frame_bytes"] = c.max_frame_bytes;
    j["delimiter"] = std::string(c.delimiter.name());
    j["valid_prefixes"] = c.valid_prefixes;
    j["value_start"] = c.value_start;
    j["value_end"] = c.value_end;
    j["encoding"] = std::string(c.encoding.name());
    j["http_host"] = c.http_host;
    j["http_port"] = c.http_port;
    j["file_log_serial"] = c.file_log_serial;
    j["log_retention_days"] = c.log_retention_days;
    j["close_to_tray"] = c.close_to_tray;
    try {
        return j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // Ill-formed UTF-8 in a text field cannot be written.
        return std::unexpected(json::library_message(e.what()));
    }
}

// Three stages in order: the bytes become a node tree, the tree becomes a Config, and only a
// complete Config has its text fields checked, so a syntax or type error is reported before any
// text-field complaint. check_text_fields returns an error text when a check fails and nothing
// when all pass.
std::expected<Config, std::string> parse_config(std::string_view bytes) {
    const auto root = KANTAR_TRY_VALUE(json::parse_document(bytes));
    auto config = read_config(root);
    if (!config) return config;
    if (auto bad = check_text_fields(*config)) return std::unexpected(*bad);
    return config;
}

}  // namespace kantar
