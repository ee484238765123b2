// A wine or Windows process keeps the zone it started with (a child started
// from here keeps it too, under wine): CTest runs this check once more with
// TZ=Europe/Berlin, a zone with daylight saving.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/local_time.hpp"
#include "support/temp_dir.hpp"

using namespace kantar;
using namespace std::chrono;

TEST(LocalTimeWindows, DaylightSavingFollowsTheDateNotToday) {
    if (kantar::testing::detail::get_env("TZ") != std::string("Europe/Berlin")) {
        GTEST_SKIP() << "runs as LocalTimeWindows.DaylightSavingInBerlin, started with TZ=Europe/Berlin";
    }
    // Berlin: UTC+1 in winter, UTC+2 in summer, whatever today is.
    const auto winter = to_local(sys_days{year{2026} / 1 / 15} + hours(12));
    const auto summer = to_local(sys_days{year{2026} / 7 / 15} + hours(12));
    EXPECT_EQ(winter.utc_offset_s, 3600);
    EXPECT_EQ(format_clock(winter), "13:00:00");
    EXPECT_EQ(summer.utc_offset_s, 7200);
    EXPECT_EQ(format_clock(summer), "14:00:00");
}
