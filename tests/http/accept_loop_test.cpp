// The time-out of the accept loop's wait, computed from the earliest deadline.
#include <gtest/gtest.h>

#include "http/accept_loop.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PassTimeout, RoundsUpToTheDeadlineAndCapsWhenTheStopCannotWake) {
    const Clock::time_point now{};
    struct Case {
        std::optional<Clock::duration> wake_in;
        bool stop_wakes;
        std::optional<std::chrono::milliseconds> expect;
    };
    const Case cases[] = {
        {std::nullopt, true, std::nullopt},  // nothing due: sleep until readiness or the stop
        {std::nullopt, false, kPassWait},
        {2s, true, 2000ms},
        {2s, false, kPassWait},
        {1200us, true, 2ms},  // never before the deadline
        {1ns, true, 1ms},
        {0ns, true, 0ms},
        {-5ms, true, 0ms},  // overdue: look at once
        {3ms, false, 3ms},
        {100ms, true, 100ms},  // the end of an accept pause
    };
    for (const Case& c : cases) {
        std::optional<Clock::time_point> wake;
        if (c.wake_in) wake = now + *c.wake_in;
        EXPECT_EQ(pass_timeout(wake, now, c.stop_wakes), c.expect)
            << (c.wake_in ? std::chrono::duration_cast<std::chrono::microseconds>(*c.wake_in).count() : -1)
            << " us, stop wakes " << c.stop_wakes;
    }
}

}  // namespace
}  // namespace kantar
