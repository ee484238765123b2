// The wait for a check child: woken by the child's exit, not by a timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <variant>

#include "runtime/child_process.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The helper test runs only when this variable is set; its value is the child's delay in
// milliseconds.
constexpr const char* kDelayVariable = "KANTAR_CHILD_WAIT_MS";

// Runs only as the child the tests below start: ends after its delay.
TEST(ChildWaitHelper, EndsAfterItsDelay) {
    const char* ms = std::getenv(kDelayVariable);
    if (ms == nullptr) GTEST_SKIP() << "only as a child of the ChildWait tests";
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    // _Exit ends the child at once with status 0, before gtest's own exit path.
    std::_Exit(0);
}

TEST(ChildWait, WakesWhenTheChildEndsNotAtTheLimit) {
    testing::EnvGuard delay(kDelayVariable, "300");
    // The test binary is started again, filtered to the helper, while the guard holds the delay
    // variable in the inherited environment.
    auto child = spawn_current_exe({"--gtest_filter=ChildWaitHelper.*"});
    ASSERT_TRUE(child) << child.error();
    const auto start = Clock::now();
    wait_for_child_exit(*child, 30s);
    const auto waited = Clock::now() - start;
    ChildState state = child_exit_text(*child);
    ASSERT_TRUE(std::holds_alternative<ChildEnded>(state));
    EXPECT_TRUE(std::get<ChildEnded>(state).success) << std::get<ChildEnded>(state).exit_text;
    // At least 300 ms shows that the wait lasted until the exit; well under the 30 s limit shows
    // that the exit woke it.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 15s) << "not the limit";
}

TEST(ChildWait, ReturnsAtTheLimitWhileTheChildStillRuns) {
    testing::EnvGuard delay(kDelayVariable, "20000");
    auto child = spawn_current_exe({"--gtest_filter=ChildWaitHelper.*"});
    ASSERT_TRUE(child) << child.error();
    const auto start = Clock::now();
    wait_for_child_exit(*child, 200ms);
    const auto waited = Clock::now() - start;
    EXPECT_TRUE(std::holds_alternative<ChildRunning>(child_exit_text(*child)));
    // Ends the 20 s child, so it does not outlive the test.
    kill_and_wait_child(*child);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
}

}  // namespace
}  // namespace kantar
