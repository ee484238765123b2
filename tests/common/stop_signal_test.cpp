/*
 * Checks the timed wait of StopSignal: a stop from another thread ends it early with true, and
 * without a stop it runs its whole time and returns false.
 */
#include "common/stop_signal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using kantar::StopSignal;

TEST(StopSignal, WaitEndsAtOnceWhenStoppedFromAnotherThread) {
    StopSignal s;
    const auto start = std::chrono::steady_clock::now();
    std::thread t([&] {
        std::this_thread::sleep_for(50ms);
        s.store(true);
    });
    // The 60 s limit is far above the 50 ms the other thread sleeps, so returning true shows the
    // wait woke on the stop.
    EXPECT_TRUE(s.wait_for(60s));
    t.join();
    // Loose bound: a sliced or missed wake-up would sit out the full minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(StopSignal, WaitRunsItsFullTimeWithoutAStop) {
    StopSignal s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.wait_for(120ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    // A zero wait on an unstopped signal returns false at once.
    EXPECT_FALSE(s.wait_for(0ms));
}
