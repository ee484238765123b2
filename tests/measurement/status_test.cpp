/*
 * Checks that build_status_snapshot derives the status text from MeasurementState: the connected
 * flag first, then whether a valid reading exists, then the reading's age against the stale-after
 * limit in milliseconds. It also checks that the snapshot serializers write the compact or pretty
 * JSON document with fixed key order and null for absent fields, and that a disconnect through the
 * shared MeasurementMutex leaves only the packet age. Every test passes "now" explicitly as an
 * offset from one At instant, so each age is exact and never depends on how long the test runs.
 */
#include <gtest/gtest.h>

#include "measurement/status.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

struct At {
    // Read once per At; each test adds durations to it and passes the sum as "now", so an age such
    // as 5000ms comes out as exactly 5000.
    MonoInstant t0 = MonoClock::now();
};

TEST(Snapshot, StatusFollowsConnectionAndAge) {
    const At at;
    MeasurementState s;
    // A default state is not connected, so the status is "disconnected" before any times are
    // looked at.
    EXPECT_EQ(build_status_snapshot(s, 5000, at.t0).status, "disconnected");
    s.connected = true;
    // Connected but with no last_valid_at gives "waiting".
    EXPECT_EQ(build_status_snapshot(s, 5000, at.t0).status, "waiting");
    s.last_valid_at = at.t0;
    s.value = "+001234,5";
    // The age equals the 5000 ms limit and is still fresh, so the bound is inclusive.
    const auto fresh = build_status_snapshot(s, 5000, at.t0 + 5000ms);
    EXPECT_EQ(fresh.status, "fresh");
    EXPECT_TRUE(fresh.fresh);
    EXPECT_EQ(fresh.value, "+001234,5");
    // "+001234,5" becomes "1234": the plus sign, the leading zeros and everything after the comma
    // are dropped.
    EXPECT_EQ(fresh.integer_value, "1234");
    EXPECT_EQ(fresh.last_valid_age_ms, 5000u);

    // One millisecond past the limit turns the status to "stale" and empties value and
    // integer_value, while the age is still given.
    const auto stale = build_status_snapshot(s, 5000, at.t0 + 5001ms);
    EXPECT_EQ(stale.status, "stale");
    EXPECT_FALSE(stale.fresh);
    EXPECT_FALSE(stale.value);
    EXPECT_FALSE(stale.integer_value);
    EXPECT_EQ(stale.last_valid_age_ms, 5001u);

    s.connected = false;
    // Disconnected takes precedence over an age that would count as fresh.
    const auto old = build_status_snapshot(s, 5000, at.t0 + 1ms);
    EXPECT_EQ(old.status, "disconnected") << "whatever the times say";
    EXPECT_EQ(old.last_valid_age_ms, 1u) << "the age is reported whatever the status";
}

TEST(Snapshot, AgesTruncateToWholeMillisecondsAndFutureIsZero) {
    const At at;
    MeasurementState s;
    s.connected = true;
    // The packet time lies 10 ms after the "now" used in the second snapshot, and that future time
    // reports 0 rather than wrapping around.
    s.last_packet_at = at.t0 + 10ms;
    s.last_valid_at = at.t0;
    // 1999999 us is 1999.999 ms and is truncated to 1999; with a limit of 0 any age above zero is
    // stale.
    const auto snap = build_status_snapshot(s, 0, at.t0 + 1999999us);
    EXPECT_EQ(snap.last_valid_age_ms, 1999u);
    EXPECT_EQ(build_status_snapshot(s, 0, at.t0).last_packet_age_ms, 0u);
    EXPECT_EQ(snap.status, "stale");
}

TEST(Snapshot, FreshnessIsJudgedOnTheReportedWholeMilliseconds) {
    const At at;
    MeasurementState s;
    s.connected = true;
    s.value = "12";
    s.last_valid_at = at.t0;
    struct Case {
        std::chrono::nanoseconds age;
        std::uint64_t reported;
        const char* status;
    } cases[] = {
        {1000ms, 1000, "fresh"},
        {1000ms + 1ns, 1000, "fresh"},
        {1000ms + 999999ns, 1000, "fresh"},
        {1001ms, 1001, "stale"},
    };
    for (const auto& c : cases) {
        // 1000ms + 999999ns is reported as 1000 and judged fresh, so freshness is decided on the
        // truncated value and not on the raw duration; is_fresh and is_fresh_age must agree with
        // it.
        const auto snap = build_status_snapshot(s, 1000, at.t0 + c.age);
        EXPECT_EQ(snap.last_valid_age_ms, c.reported) << c.age.count();
        EXPECT_EQ(snap.status, c.status) << c.age.count();
        EXPECT_EQ(snap.fresh, std::string_view(c.status) == "fresh") << c.age.count();
        EXPECT_EQ(is_fresh(s, 1000, at.t0 + c.age), snap.fresh) << c.age.count();
        EXPECT_EQ(is_fresh_age(c.age, 1000), snap.fresh) << c.age.count();
    }
}

TEST(Snapshot, WaitingWithRejectedPacketsReportsPacketAgeOnly) {
    const At at;
    MeasurementState s;
    s.connected = true;
    s.last_packet_at = at.t0;
    s.invalid_packets = 2;
    s.last_error = "Boş paket";
    // Rejected packets alone keep the status at "waiting": no valid age is given, but the packet
    // age and the diagnostics counters are.
    const auto snap = build_status_snapshot(s, 5000, at.t0 + 250ms);
    EXPECT_EQ(snap.status, "waiting");
    EXPECT_FALSE(snap.last_valid_age_ms);
    EXPECT_EQ(snap.last_packet_age_ms, 250u);
    EXPECT_EQ(snap.diagnostics.invalid_packets, 2u);
    EXPECT_EQ(snap.diagnostics.last_error, "Boş paket");
}

TEST(StatusJson, CompactDocumentHasTheKeysInOrder) {
    const At at;
    MeasurementState s;
    s.connected = true;
    s.value = "-00012.99";
    s.last_valid_at = at.t0;
    s.last_packet_at = at.t0 - 3ms;
    s.received_bytes = 120;
    s.valid_packets = 9;
    s.invalid_packets = 1;
    s.discarded_bytes = 4;
    s.last_error = "Başlangıç karakteri kabul edilmiyor: 0x58 \"q\"";
    // The packet age is 42 + 3 = 45 ms. In the expected text the quotes inside last_error are
    // escaped, and the Turkish letters stay raw UTF-8.
    const auto json = serialize_status_snapshot(build_status_snapshot(s, 5000, at.t0 + 42ms));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json,
              "{\"schema_version\":1,\"app_version\":\"1.3.6\",\"status\":\"fresh\","
              "\"connected\":true,\"fresh\":true,\"value\":\"-00012.99\",\"integer_value\":\"-12\","
              "\"last_valid_age_ms\":42,\"last_packet_age_ms\":45,\"stale_after_ms\":5000,"
              "\"diagnostics\":{\"received_bytes\":120,\"valid_packets\":9,\"invalid_packets\":1,"
              "\"discarded_bytes\":4,"
              "\"last_error\":\"Başlangıç karakteri kabul edilmiyor: 0x58 \\\"q\\\"\"}}");
}

TEST(StatusJson, PrettyDocumentOfADisconnectedRecord) {
    MeasurementState s;
    s.received_bytes = UINT64_MAX;
    // The overload without a time is used; as disconnected, all ages are null, and UINT64_MAX must
    // be printed with all its digits.
    const auto json = serialize_status_snapshot_pretty(build_status_snapshot(s, 1500));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json,
              "{\n"
              "  \"schema_version\": 1,\n"
              "  \"app_version\": \"1.3.6\",\n"
              "  \"status\": \"disconnected\",\n"
              "  \"connected\": false,\n"
              "  \"fresh\": false,\n"
              "  \"value\": null,\n"
              "  \"integer_value\": null,\n"
              "  \"last_valid_age_ms\": null,\n"
              "  \"last_packet_age_ms\": null,\n"
              "  \"stale_after_ms\": 1500,\n"
              "  \"diagnostics\": {\n"
              "    \"received_bytes\": 18446744073709551615,\n"
              "    \"valid_packets\": 0,\n"
              "    \"invalid_packets\": 0,\n"
              "    \"discarded_bytes\": 0,\n"
              "    \"last_error\": null\n"
              "  }\n"
              "}");
}

TEST(StatusJson, UnavailableDocumentComesFromTheEmptyRecord) {
    // Only the limit is given; every other field keeps its empty default.
    const auto snap = build_unavailable_snapshot(3000);
    EXPECT_EQ(snap.status, "unavailable");
    const auto json = serialize_status_snapshot(snap);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json,
              "{\"schema_version\":1,\"app_version\":\"1.3.6\",\"status\":\"unavailable\","
              "\"connected\":false,\"fresh\":false,\"value\":null,\"integer_value\":null,"
              "\"last_valid_age_ms\":null,\"last_packet_age_ms\":null,\"stale_after_ms\":3000,"
              "\"diagnostics\":{\"received_bytes\":0,\"valid_packets\":0,\"invalid_packets\":0,"
              "\"discarded_bytes\":0,\"last_error\":null}}");
}

TEST(StatusJson, DiagnosticsAloneAndAWriterFailure) {
    Diagnostics d;
    d.valid_packets = 2;
    d.last_error = "İ";
    EXPECT_EQ(serialize_diagnostics(d), std::string("{\"received_bytes\":0,\"valid_packets\":2,\"invalid_packets\":0,"
                                                    "\"discarded_bytes\":0,\"last_error\":\"İ\"}"));
    EXPECT_EQ(serialize_diagnostics_pretty(d), std::string("{\n  \"received_bytes\": 0,\n  \"valid_packets\": 2,\n"
                                                           "  \"invalid_packets\": 0,\n  \"discarded_bytes\": 0,\n"
                                                           "  \"last_error\": \"İ\"\n}"));
    // Invalid UTF-8 makes serialization return an empty optional.
    d.last_error = "\xFF";  // never produced by decoding, but must not throw
    EXPECT_FALSE(serialize_diagnostics(d).has_value());
}

}  // namespace
}  // namespace kantar

namespace kantar {
namespace {

// mark_serial_disconnected clears the valid reading and its time, unlike the bare connected =
// false of the first test, but it keeps the packet time and the counters.
TEST(Snapshot, AfterADisconnectOnlyThePacketAgeRemains) {
    MeasurementMutex m;
    StopSignal stop{false};
    std::atomic<bool> port_open{false};
    ASSERT_EQ(mark_serial_connected(m, stop, port_open), true);
    const auto t = MonoClock::now();
    {
        auto g = m.lock();
        g->value = "12";
        g->last_valid_at = t;
        g->last_packet_at = t;
        g->valid_packets = 1;
    }
    ASSERT_TRUE(mark_serial_disconnected(m, port_open));
    // The guard from m.lock() lives until the end of the full expression, so the state is read
    // under the lock.
    const auto snap = build_status_snapshot(*m.lock(), 5000, t + std::chrono::milliseconds(70));
    EXPECT_EQ(snap.status, "disconnected");
    EXPECT_FALSE(snap.value);
    EXPECT_FALSE(snap.integer_value);
    EXPECT_FALSE(snap.last_valid_age_ms);
    EXPECT_EQ(snap.last_packet_age_ms, 70u);
    EXPECT_EQ(snap.diagnostics.valid_packets, 1u);
}

}  // namespace
}  // namespace kantar
