#include "common/local_time.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace kantar;

TEST(LocalTime, FixedFormsInTheLocalZone) {
    // Under wine the process keeps the zone it started with: CTest starts
    // the suite with this TZ.
    kantar::testing::EnvGuard tz("TZ", "Europe/Istanbul");
    tzset();
    // 2026-03-04 21:05:06.007 UTC is 2026-03-05 00:05:06.007 in Istanbul (UTC+3).
    auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772658306007LL));
    auto lt = to_local(t);
    EXPECT_EQ(format_file_timestamp(lt), "2026-03-05 00:05:06.007");
    EXPECT_EQ(format_clock(lt), "00:05:06");
    EXPECT_EQ(format_clock_ms(lt), "00:05:06.007");
    EXPECT_EQ(format_export_stamp(lt), "20260305-000506-007");
    EXPECT_EQ(format_date(lt.date()), "2026-03-05");
    EXPECT_EQ(lt.utc_offset_s, 3 * 3600);
}
