/*
 * Turns a measurement record into a StatusSnapshot at a given instant, with freshness_of choosing
 * the status word. Snapshots and diagnostics are written as JSON whose keys keep the order they
 * are assigned in. Compact output uses indent -1 and pretty output uses indent 2. Any exception
 * from the writer becomes the error value instead of escaping.
 */
#include "measurement/status.hpp"

#include <exception>

#include <nlohmann/json.hpp>

namespace kantar {

namespace {
using ordered_json = nlohmann::ordered_json;

// No instant gives a null age; otherwise the age is in whole milliseconds, and an instant in the
// future counts as zero.
std::optional<std::uint64_t> age_ms(const std::optional<MonoInstant>& at, MonoInstant now) {
    if (!at) return std::nullopt;
    return age_in_whole_ms(*at, now);
}

template <class T>
ordered_json or_null(const std::optional<T>& v) {
    // An empty optional becomes JSON null, so the key is present either way.
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json diagnostics_json(const Diagnostics& d) {
    ordered_json j = ordered_json::object();
    j["received_bytes"] = d.received_bytes;
    j["valid_packets"] = d.valid_packets;
    j["invalid_packets"] = d.invalid_packets;
    j["discarded_bytes"] = d.discarded_bytes;
    j["last_error"] = or_null(d.last_error);
    return j;
}

ordered_json snapshot_json(const StatusSnapshot& s) {
    ordered_json j = ordered_json::object();
    j["schema_version"] = s.schema_version;
    j["app_version"] = s.app_version;
    j["status"] = s.status;
    j["connected"] = s.connected;
    j["fresh"] = s.fresh;
    j["value"] = or_null(s.value);
    j["integer_value"] = or_null(s.integer_value);
    j["last_valid_age_ms"] = or_null(s.last_valid_age_ms);
    j["last_packet_age_ms"] = or_null(s.last_packet_age_ms);
    j["stale_after_ms"] = s.stale_after_ms;
    j["diagnostics"] = diagnostics_json(s.diagnostics);
    return j;
}

// Invalid UTF-8 makes the writer throw; that becomes the error value.
[[nodiscard]] std::expected<std::string, std::string> dump(const ordered_json& j, int indent) {
    try {
        return j.dump(indent);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}
}  // namespace

StatusSnapshot build_status_snapshot(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now) {
    StatusSnapshot snap;
    // Ages are reported in every state, so a stale record still shows how old its last value is.
    const auto valid_age = age_ms(s.last_valid_at, now);
    const Freshness freshness = freshness_of(s, stale_after_ms, now);
    switch (freshness) {
        case Freshness::Disconnected:
            snap.status = "disconnected";
            break;
        case Freshness::Waiting:
            snap.status = "waiting";
            break;
        case Freshness::Fresh:
            snap.status = "fresh";
            break;
        case Freshness::Stale:
            snap.status = "stale";
            break;
    }
    // The value fields stay null unless the record is fresh: with stale_after_ms 1000 and a valid
    // age of 1500 ms, the document says "stale", fresh is false, value is null and
    // last_valid_age_ms is 1500.
    if (freshness == Freshness::Fresh) {
        snap.fresh = true;
        snap.value = s.value;
        // This can be null even when fresh, for text with no number form; "-007.9" gives "-7" and
        // "-0.5" gives "0".
        snap.integer_value = parse_integer_value(s.value);
    }
    snap.connected = s.connected;
    snap.last_valid_age_ms = valid_age;
    snap.last_packet_age_ms = age_ms(s.last_packet_at, now);
    snap.stale_after_ms = stale_after_ms;
    snap.diagnostics = {s.received_bytes, s.valid_packets, s.invalid_packets, s.discarded_bytes, s.last_error};
    return snap;
}

StatusSnapshot build_status_snapshot(const MeasurementState& s, std::uint64_t stale_after_ms) {
    return build_status_snapshot(s, stale_after_ms, MonoClock::now());
}

StatusSnapshot build_unavailable_snapshot(std::uint64_t stale_after_ms) {
    // The empty record would read "disconnected", with null ages and zero counters; only the
    // status word is replaced.
    StatusSnapshot snap = build_status_snapshot(MeasurementState{}, stale_after_ms);
    snap.status = "unavailable";
    return snap;
}

std::expected<std::string, std::string> serialize_status_snapshot(const StatusSnapshot& s) {
    return dump(snapshot_json(s), -1);
}
[[nodiscard]] std::expected<std::string, std::string> serialize_status_snapshot_pretty(const StatusSnapshot& s) {
    return dump(snapshot_json(s), 2);
}
std::expected<std::string, std::string> serialize_diagnostics(const Diagnostics& d) {
    return dump(diagnostics_json(d), -1);
}
[[nodiscard]] std::expected<std::string, std::string> serialize_diagnostics_pretty(const Diagnostics& d) {
    return dump(diagnostics_json(d), 2);
}

}  // namespace kantar
