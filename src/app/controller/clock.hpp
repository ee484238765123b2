// The controller's monotonic clock. Every time rule of a scale (task limits,
// retry delays, summaries, stop warnings) reads it through the slot, so tests
// can move time forward without waiting. Joins end by real time as well
// (join_worker_with_deadline), whatever the clock reads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "measurement/measurement.hpp"  // MonoClock, MonoInstant

namespace kantar {

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual MonoInstant now() const = 0;
};

using SharedClock = std::shared_ptr<const ClockSource>;

// The time rules count whole seconds.
inline std::chrono::seconds whole_seconds(MonoClock::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d);
}

// steady_clock itself.
SharedClock system_clock_source();

// steady_clock plus an offset that only grows: time still passes on its own
// (joins and real waits keep working) and a test can jump ahead.
class OffsetClock final : public ClockSource {
public:
    MonoInstant now() const override {
        return MonoClock::now() + MonoClock::duration(offset_.load(std::memory_order_acquire));
    }
    void advance(MonoClock::duration d) { offset_.fetch_add(d.count(), std::memory_order_acq_rel); }

private:
    std::atomic<MonoClock::rep> offset_{0};
};

// Moves only when advanced: a rule's "not yet" holds however long the test
// takes between two steps on a slow or busy machine.
class ManualClock final : public ClockSource {
public:
    MonoInstant now() const override { return start_ + MonoClock::duration(offset_.load(std::memory_order_acquire)); }
    void advance(MonoClock::duration d) { offset_.fetch_add(d.count(), std::memory_order_acq_rel); }

private:
    const MonoInstant start_ = MonoClock::now();
    std::atomic<MonoClock::rep> offset_{0};
};

}  // namespace kantar
