// Worker threads on Windows keep room on their stack for the crash filter.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/stack_guarantee_windows.hpp"
#include "common/worker_thread.hpp"

namespace kantar {
namespace {

// A guarantee of 0 changes nothing and gives back the one in force.
ULONG stack_guarantee_of_this_thread() {
    ULONG bytes = 0;
    return SetThreadStackGuarantee(&bytes) ? bytes : 0;
}

TEST(WorkerThreadWindows, KeepsStackRoomForTheCrashFilter) {
    ULONG kept = 0;
    auto w = WorkerThread::spawn("seri", [&] { kept = stack_guarantee_of_this_thread(); });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->join(), std::nullopt);
    EXPECT_GE(kept, kCrashHandlerStackBytes);
    // Taken from the reserve, which still leaves the workers their room.
    EXPECT_LT(kept, kWorkerStackBytes / 4);
}

}  // namespace
}  // namespace kantar
