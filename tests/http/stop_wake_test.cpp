// The stop signal's handle in the sockets' readiness wait: the HTTP loop
// sleeps in one wait until a client or a stop, on every platform.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/stop_signal.hpp"
#include "http/socket.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopWake, ReadinessWaitEndsOnAStopAndSleepsAgainOnceCleared) {
    StopSignal stop;
    ASSERT_GE(stop.wait_handle(), 0);
    auto listener = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    ASSERT_TRUE(listener) << listener.error().text;
    const PollEntry entry{&*listener, true, false};

    auto start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.store(true);
    });
    wait_ready({&entry, 1}, stop.wait_handle(), 60s);
    stopper.join();
    EXPECT_GE(Clock::now() - start, 45ms);
    EXPECT_LT(Clock::now() - start, 10s);  // woken, not the minute

    // Still stopped: every later wait returns at once.
    start = Clock::now();
    wait_ready({&entry, 1}, stop.wait_handle(), 60s);
    EXPECT_LT(Clock::now() - start, 10s);

    // Cleared: the wait runs its time again.
    stop.store(false);
    start = Clock::now();
    wait_ready({&entry, 1}, stop.wait_handle(), 150ms);
    EXPECT_GE(Clock::now() - start, 140ms);
}

}  // namespace
}  // namespace kantar
