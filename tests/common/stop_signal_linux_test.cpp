/*
 * Checks on Linux that the pollable wait handle of StopSignal is readable exactly while the signal
 * is stopped, through repeated stops and a reset.
 */
#include "common/stop_signal.hpp"

#include <gtest/gtest.h>
#include <poll.h>

using kantar::StopSignal;

namespace {
bool readable(const StopSignal& s) {
    // A timeout of 0 makes poll only look at the handle's state, never wait.
    pollfd p{s.wait_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}
}  // namespace

TEST(StopSignal, HandleIsReadableExactlyWhileStopped) {
    StopSignal s;
    ASSERT_GE(s.wait_handle(), 0);
    EXPECT_FALSE(readable(s));
    s.store(true);
    EXPECT_TRUE(s.load());
    EXPECT_TRUE(readable(s));
    // Readiness is not used up by being polled or by a repeated store.
    s.store(true);  // a second request keeps it readable
    EXPECT_TRUE(readable(s));
    s.store(false);
    EXPECT_FALSE(s.load());
    EXPECT_FALSE(readable(s));
    // A signal constructed as stopped is readable at once, with no store.
    EXPECT_TRUE(readable(StopSignal{true}));
}
