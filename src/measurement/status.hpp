// The JSON status document built from the measurement record on demand.
#pragma once

#include "common/version.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "measurement/measurement.hpp"

namespace kantar {

struct Diagnostics {
    std::uint64_t received_bytes = 0;
    std::uint64_t valid_packets = 0;
    std::uint64_t invalid_packets = 0;
    std::uint64_t discarded_bytes = 0;
    std::optional<std::string> last_error;
};

struct StatusSnapshot {
    std::uint32_t schema_version = 1;
    std::string app_version{kAppVersion};
    std::string status;  // "fresh", "stale", "waiting", "disconnected", "unavailable"
    bool connected = false;
    bool fresh = false;
    std::optional<std::string> value;
    std::optional<std::string> integer_value;
    std::optional<std::uint64_t> last_valid_age_ms;
    std::optional<std::uint64_t> last_packet_age_ms;
    std::uint64_t stale_after_ms = 0;
    Diagnostics diagnostics;
};

StatusSnapshot build_status_snapshot(const MeasurementState& s, std::uint64_t stale_after_ms);
StatusSnapshot build_status_snapshot(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now);
// The document of a busy or broken record: built from the empty record,
// status "unavailable".
StatusSnapshot build_unavailable_snapshot(std::uint64_t stale_after_ms);

// Compact (HTTP bodies) and pretty (two-space indent, no trailing newline)
// forms; the error is the writer's text.
[[nodiscard]] std::expected<std::string, std::string> serialize_status_snapshot(const StatusSnapshot& s);
std::expected<std::string, std::string> serialize_status_snapshot_pretty(const StatusSnapshot& s);
[[nodiscard]] std::expected<std::string, std::string> serialize_diagnostics(const Diagnostics& d);
std::expected<std::string, std::string> serialize_diagnostics_pretty(const Diagnostics& d);

}  // namespace kantar
