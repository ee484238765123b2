/*
 * Tests the measurement record's lock and the transitions around it. A MeasurementMutex guard that
 * unwinds out of a throw marks the mutex broken; a normal release publishes a copy that
 * read_published returns without waiting for the lock. mark_serial_connected and
 * mark_serial_disconnected are shown clearing the live part of the record while keeping counters,
 * and MeasurementExitGuard clearing the broken mark when a worker ends. Further tests fix
 * saturating counters, the freshness rule on whole milliseconds, and the integer reading of a
 * value text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "measurement/measurement.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

// The guard is destroyed while the runtime_error unwinds through it, with the record half written;
// that is the case that must mark the lock broken and publish nothing. Catching here lets the
// calling test carry on.
void panic_under_lock(MeasurementMutex& m) {
    try {
        auto g = m.lock();
        g->value = "half written";
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {}
}

TEST(MeasurementLock, PanicWhileHoldingTheLockSetsTheBrokenMark) {
    MeasurementMutex m;
    EXPECT_FALSE(m.is_broken());
    { auto g = m.lock(); }
    EXPECT_FALSE(m.is_broken()) << "a normal unlock leaves it healthy";
    // An exception that is already in flight when the lock is taken and
    // released is not a panic under this lock.
    try {
        // This guard is taken and released inside a destructor that runs while "elsewhere" is
        // already propagating, so its release during unwinding must not count as a panic under
        // this lock.
        struct LocksDuringUnwind {
            MeasurementMutex& m;
            ~LocksDuringUnwind() { auto g = m.lock(); }
        } probe{m};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(m.is_broken());
    panic_under_lock(m);
    EXPECT_TRUE(m.is_broken());
    // try_lock on a free but broken mutex still returns a guard, and that guard reports broken().
    EXPECT_TRUE(m.try_lock()->broken());
}

TEST(MeasurementLock, TryLockNeverWaits) {
    MeasurementMutex m;
    // The held guard lives to the end of the test; a blocking try_lock would hang it here rather
    // than fail.
    auto held = m.lock();
    EXPECT_FALSE(m.try_lock().has_value());
}

TEST(MeasurementLock, TheWorkersReleasePublishesAndReadersNeverWaitForTheLock) {
    MeasurementMutex m;
    // Before any release, readers get a default record whose value text is "0".
    EXPECT_EQ(m.read_published()->value, "0") << "the empty record before any publication";
    {
        auto g = m.lock();
        g->connected = true;
        g->value = "12";
        g->received_bytes = 5;
    }
    auto copy = m.read_published();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->connected);
    EXPECT_EQ(copy->value, "12");
    EXPECT_EQ(copy->received_bytes, 5u);
    {
        auto held = m.lock();
        held->value = "13";
        const auto start = std::chrono::steady_clock::now();
        copy = m.read_published();
        // The 500 ms bound is what shows read_published did not wait for the held lock.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "no wait for the held lock";
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->value, "12") << "the last release, not the write in progress";
        held.publish();
        EXPECT_EQ(m.read_published()->value, "13") << "an explicit publication inside the lock";
    }
    // The window's try-lock guard writes without publishing: it never waits on a reader.
    if (auto g = m.try_lock()) (*g)->value = "99";
    EXPECT_EQ(m.read_published()->value, "13");
    // A panic under the lock publishes nothing of its half-written record.
    panic_under_lock(m);
    EXPECT_EQ(m.read_published()->value, "13");
}

// A connect resets value to "0" and both times, sets connected and port_open, and keeps counters
// and last_error.
TEST(Transitions, ConnectClearsTheLivePartAndKeepsCounters) {
    MeasurementMutex m;
    StopSignal stop{false};
    std::atomic<bool> port_open{false};
    const auto t = MonoClock::now();
    {
        auto g = m.lock();
        g->value = "+12";
        g->last_valid_at = t;
        g->last_packet_at = t;
        g->received_bytes = 10;
        g->valid_packets = 1;
        g->last_error = "x";
    }
    EXPECT_EQ(mark_serial_connected(m, stop, port_open), true);
    EXPECT_TRUE(port_open);
    // Copying through the guard takes a snapshot; the guard is released at the end of the full
    // expression.
    const MeasurementState s = *m.lock();
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.value, "0");
    EXPECT_FALSE(s.last_valid_at);
    EXPECT_FALSE(s.last_packet_at);
    EXPECT_EQ(s.received_bytes, 10u);
    EXPECT_EQ(s.valid_packets, 1u);
    EXPECT_EQ(s.last_error, "x");
}

TEST(Transitions, StopBeforeConnectConnectsNothing) {
    MeasurementMutex m;
    StopSignal stop{true};
    std::atomic<bool> port_open{true};
    EXPECT_EQ(mark_serial_connected(m, stop, port_open), false);
    EXPECT_FALSE(port_open);
    EXPECT_FALSE(m.lock()->connected);
}

TEST(Transitions, StopArrivingDuringTheConnectUndoesIt) {
    MeasurementMutex m;
    StopSignal stop{false};
    std::atomic<bool> port_open{false};
    bool seen_open = false;
    // The callback runs after port_open is set and before the final stop check; a stop arriving
    // there must roll back port_open and connected.
    const auto result = mark_serial_connected(m, stop, port_open, [&] {
        seen_open = port_open.load();  // the connect is half done here
        stop.store(true);
    });
    EXPECT_TRUE(seen_open);
    EXPECT_EQ(result, false);
    EXPECT_FALSE(port_open) << "a stop in between must not leave the port marked open";
    const MeasurementState s = *m.lock();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.value, "0");
    EXPECT_FALSE(s.last_valid_at);
}

// On a broken lock connect returns the error text, yet still clears value and last_valid_at while
// leaving last_packet_at; disconnect returns false. Only the exit guard clears the mark, after
// which a connect succeeds.
TEST(Transitions, BrokenLockRefusesTheConnectUntilTheWorkerExits) {
    MeasurementMutex m;
    StopSignal stop{false};
    std::atomic<bool> port_open{false};
    const auto t = MonoClock::now();
    {
        auto g = m.lock();
        g->last_packet_at = t;
        g->last_valid_at = t;
    }
    panic_under_lock(m);
    EXPECT_EQ(mark_serial_connected(m, stop, port_open),
              std::unexpected(std::string("Ölçüm durumu önceki bir hata nedeniyle geçersiz; bağlantı kapatılıyor.")));
    EXPECT_FALSE(port_open);
    {
        auto g = m.lock();
        EXPECT_EQ(g->value, "0");
        EXPECT_FALSE(g->last_valid_at);
        EXPECT_EQ(g->last_packet_at, t) << "left for the broken case";
    }
    EXPECT_FALSE(mark_serial_disconnected(m, port_open)) << "reports the broken lock";
    EXPECT_TRUE(m.is_broken());
    {
        // The no-op deleter is needed because m lives on the stack.
        SharedMeasurement shared(&m, [](MeasurementMutex*) {});
        auto flag = std::make_shared<std::atomic<bool>>(true);
        MeasurementExitGuard exit(shared, flag);
    }
    EXPECT_FALSE(m.is_broken());
    EXPECT_EQ(mark_serial_connected(m, stop, port_open), true) << "the next worker connects";
}

TEST(Transitions, ExitGuardResetsWhenTheBodyPanics) {
    auto m = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);
    StopSignal stop{false};
    try {
        // Declared before the lock guard, the exit guard is destroyed after it during the unwind,
        // so it clears the broken mark the lock guard has just set.
        MeasurementExitGuard exit(m, port_open);
        ASSERT_EQ(mark_serial_connected(*m, stop, *port_open), true);
        auto g = m->lock();
        throw std::runtime_error("panic in the read loop");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(*port_open);
    EXPECT_FALSE(m->is_broken()) << "the exit clears the mark the panic set";
    EXPECT_FALSE(m->lock()->connected);
}

// Unlike value and last_valid_at, a disconnect keeps last_packet_at along with counters and the
// error text.
TEST(Transitions, DisconnectKeepsCountersErrorAndPacketTime) {
    MeasurementMutex m;
    StopSignal stop{false};
    std::atomic<bool> port_open{false};
    ASSERT_EQ(mark_serial_connected(m, stop, port_open), true);
    const auto t = MonoClock::now();
    {
        auto g = m.lock();
        g->value = "5";
        g->last_valid_at = t;
        g->last_packet_at = t;
        g->invalid_packets = 3;
        g->last_error = "e";
    }
    EXPECT_TRUE(mark_serial_disconnected(m, port_open));
    EXPECT_FALSE(port_open);
    const MeasurementState s = *m.lock();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.value, "0");
    EXPECT_FALSE(s.last_valid_at);
    EXPECT_EQ(s.last_packet_at, t);
    EXPECT_EQ(s.invalid_packets, 3u);
    EXPECT_EQ(s.last_error, "e");
}

TEST(Counters, Saturate) {
    std::uint64_t c = UINT64_MAX - 2;
    saturating_add(c, 1);
    EXPECT_EQ(c, UINT64_MAX - 1);
    // Adding 64 to UINT64_MAX - 1 clamps to UINT64_MAX instead of wrapping round to 62.
    saturating_add(c, 64);
    EXPECT_EQ(c, UINT64_MAX);
    saturating_add(c, 1);
    EXPECT_EQ(c, UINT64_MAX);
}

TEST(CurrentValue, FreshOnlyWhileConnectedAndWithinTheStaleTime) {
    const auto t = MonoClock::now();
    MeasurementState s;
    s.value = "+001234.5";
    s.last_valid_at = t;
    s.connected = true;
    // With a stale time of 5000 ms, an age of exactly 5000 ms is still fresh and 5001 ms is not.
    EXPECT_EQ(current_value_text(s, 5000, t + 5000ms), "+001234.5") << "equal is fresh";
    EXPECT_EQ(current_value_text(s, 5000, t + 5001ms), "0");
    // Judged on the whole milliseconds the status document reports.
    EXPECT_EQ(current_value_text(s, 5000, t + 5000ms + 999us), "+001234.5") << "reported as 5000 ms";
    // A valid time after the clock reading counts as age zero rather than a huge unsigned age.
    EXPECT_EQ(current_value_text(s, 5000, t - 1s), "+001234.5") << "future instant: age zero";
    // The largest stale time with a 1000 h age must not overflow into stale.
    EXPECT_EQ(current_value_text(s, UINT64_MAX, t + 1000h), "+001234.5");
    s.connected = false;
    EXPECT_EQ(current_value_text(s, 5000, t), "0");
    s.connected = true;
    s.last_valid_at.reset();
    EXPECT_EQ(current_value_text(s, 5000, t), "0");
}

// Disconnected wins whatever the age; connected with no valid time is Waiting however long it has
// been; is_fresh agrees exactly with Freshness::Fresh.
TEST(Freshness, OneRuleForEveryReader) {
    const auto t = MonoClock::now();
    const MeasurementState empty;
    MeasurementState waiting;
    waiting.connected = true;
    MeasurementState valid = waiting;
    valid.last_valid_at = t;
    MeasurementState gone = valid;
    gone.connected = false;
    const struct {
        const char* name;
        const MeasurementState& record;
        MonoInstant now;
        Freshness expected;
    } cases[] = {
        {"empty record", empty, t, Freshness::Disconnected},
        {"disconnected, whatever the age", gone, t, Freshness::Disconnected},
        {"connected, no valid value yet", waiting, t + 1h, Freshness::Waiting},
        {"age equal to the stale time", valid, t + 5000ms, Freshness::Fresh},
        {"same whole millisecond", valid, t + 5000ms + 999us, Freshness::Fresh},
        {"a value stored after the clock was read", valid, t - 1s, Freshness::Fresh},
        {"one whole millisecond older", valid, t + 5001ms, Freshness::Stale},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(freshness_of(c.record, 5000, c.now), c.expected) << c.name;
        EXPECT_EQ(is_fresh(c.record, 5000, c.now), c.expected == Freshness::Fresh) << c.name;
    }
}

// A single optional sign and one '.' or ',' separator with digits on both sides are accepted, and
// the fraction is cut toward zero, so "-00012.99" gives "-12" and "-0,7" gives "0". Leading zeros
// and surrounding whitespace, including the multibyte bytes shown, are dropped. The value must fit
// a signed 64-bit integer: one past either limit is rejected, and "9223372036854775807.999" stays
// at the maximum.
TEST(IntegerValue, Table) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1,2.3", std::nullopt},
        {"12.", std::nullopt},
        {".5", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1e3", std::nullopt},
        {"٣", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"  42  ", "42"},
        {"\t\xC2\xA0"
         "42\xE3\x80\x80",
         "42"},
        {"-0,7", "0"},
        {"+007", "7"},
        {"-00012.99", "-12"},
        {"+001234,50", "1234"},
        {"000000000000000000000000000001", "1"},
        {"9223372036854775807.999", "9223372036854775807"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_integer_value(in), out) << "'" << in << "'";
}

}  // namespace
}  // namespace kantar
