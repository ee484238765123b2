// The busy-file rule: tried again while held, for the limit and no longer,
// with short pauses that grow to a ceiling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/busy_retry.hpp"
#include "support/busy_clock.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

// Answers "held" for the first `held_for` tries, then the try's number.
struct HeldStep {
    int held_for = 0;
    int tries = 0;
    int operator()() { return ++tries > held_for ? tries : -tries; }
};
bool held(int result) { return result < 0; }

TEST(BusyRetry, AFreeStepRunsOnceWithoutPause) {
    testing::BusyClock clock;
    HeldStep step;
    EXPECT_EQ(retry_while_busy(step, held, clock.wait()), 1);
    EXPECT_EQ(step.tries, 1);
    EXPECT_TRUE(clock.pauses.empty());
}

TEST(BusyRetry, AHoldThatEndsGivesTheStepsOwnResult) {
    testing::BusyClock clock;
    HeldStep step{2};
    EXPECT_EQ(retry_while_busy(step, held, clock.wait()), 3);
    EXPECT_EQ(step.tries, 3);
    EXPECT_EQ(clock.pauses, (std::vector{10ms, 20ms}));
}

TEST(BusyRetry, AHoldLongerThanTheLimitGivesTheLastRefusal) {
    testing::BusyClock clock;
    HeldStep step{1'000'000};
    const int result = retry_while_busy(step, held, clock.wait());
    EXPECT_EQ(result, -step.tries);
    // Tried until two seconds had passed, then not once more.
    EXPECT_EQ(clock.paused(), 2000ms);
    EXPECT_EQ(static_cast<std::size_t>(step.tries), clock.pauses.size() + 1);
    ASSERT_GE(clock.pauses.size(), 5u);
    EXPECT_EQ(clock.pauses[0], 10ms);
    EXPECT_EQ(clock.pauses[1], 20ms);
    EXPECT_EQ(clock.pauses[2], 40ms);
    for (auto p : clock.pauses) {
        EXPECT_GT(p, 0ms);
        EXPECT_LE(p, kBusyLongestPause);
    }
}

TEST(BusyRetry, OnlyHeldResultsAreTriedAgain) {
    testing::BusyClock clock;
    int tries = 0;
    const int result =
        retry_while_busy([&] { return ++tries == 1 ? -1 : -2; }, [](int r) { return r == -1; }, clock.wait());
    EXPECT_EQ(result, -2);
    EXPECT_EQ(tries, 2);
}

// The real clock: a hold released by another thread ends the wait soon after.
TEST(BusyRetry, RealClockWaitsForTheHoldToEnd) {
    std::atomic<bool> released{false};
    // Before the releaser starts its sleep, so the hold lasts 100 ms from here.
    const auto start = std::chrono::steady_clock::now();
    std::jthread releaser([&] {
        std::this_thread::sleep_for(100ms);
        released = true;
    });
    const bool got = retry_while_busy([&] { return released.load(); }, [](bool r) { return !r; });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(got);
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 1900ms);
}

}  // namespace
}  // namespace kantar
