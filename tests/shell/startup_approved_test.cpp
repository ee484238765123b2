// Reading Windows' StartupApproved entries as Task Manager writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/startup_approved.hpp"

namespace kantar {
namespace {

// Only the low bit of the first byte decides whether the entry runs: 0x02 and 0x06 run, while 0x03
// and 0x07 do not, whatever the other bytes hold. Both empty data and a value that is not binary
// count as not running.
TEST(StartupApproved, TheFlagsLowBitSwitchesTheRunValueOff) {
    struct Case {
        const char* name;
        bool binary;
        std::vector<std::uint8_t> data;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"enabled by Task Manager", true, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"enabled, other flag", true, {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"disabled with its time", true, {0x03, 0, 0, 0, 0x10, 0x7b, 0x2e, 0x51, 0x8c, 0x6f, 0xdb, 0x01}, false},
        {"disabled, other flag", true, {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"disabled, only the flags byte", true, {0x03}, false},
        {"empty", true, {}, false},
        {"not binary", false, {0x02, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startup_approved_lets_run(c.binary, c.data), c.runs) << c.name;
    }
    // The program's own enabling value must pass its own check and be as long as the 12-byte
    // entries above.
    EXPECT_TRUE(startup_approved_lets_run(true, kStartupApprovedOn));
    EXPECT_EQ(kStartupApprovedOn.size(), 12u);
}

}  // namespace
}  // namespace kantar
