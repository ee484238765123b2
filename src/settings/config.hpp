// The settings record of one scale. Every copy (saved, draft, a worker's own,
// a reservation entry) is a full, independent value.
#pragma once

#include "settings/choices.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kantar {

struct Config {
    std::string port_name;
    std::uint32_t baud_rate = 9600;
    std::uint8_t data_bits = 8;
    Choice<Parity> parity = Parity::None;
    std::uint8_t stop_bits = 1;
    Choice<FlowControl> flow_control = FlowControl::None;
    std::uint64_t read_timeout_ms = 1000;
    std::uint64_t stale_after_ms = 5000;
    std::uint64_t retry_interval_ms = 3000;
    bool auto_reconnect = true;
    bool auto_start_serial = false;
    bool auto_start_http = false;
    std::uint64_t max_frame_bytes = 18;
    Choice<Delimiter> delimiter = Delimiter::Lf;
    std::string valid_prefixes = "J@BAC";
    std::uint64_t value_start = 2;
    std::uint64_t value_end = 8;
    Choice<Encoding> encoding = Encoding::Windows1254;
    std::string http_host = "127.0.0.1";
    std::uint16_t http_port = 8080;
    bool file_log_serial = false;
    std::uint16_t log_retention_days = 30;
    bool close_to_tray = true;

    bool operator==(const Config&) const = default;
};

// Equal in the 15 fields that decide whether a running serial worker restarts.
bool serial_settings_equal(const Config& a, const Config& b);

// Pretty JSON with the 23 keys in declaration order, or the writer's error.
[[nodiscard]] std::expected<std::string, std::string> config_to_pretty_json(const Config& c);

// Reads a record from a whole file's bytes, then applies the text-field check.
[[nodiscard]] std::expected<Config, std::string> parse_config(std::string_view bytes);

}  // namespace kantar
