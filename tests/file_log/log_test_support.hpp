// Shared fixture of the file-log suites: a temp folder, a fixed time zone
// (UTC+3, no daylight saving) and local times built from calendar fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "common/local_time.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

// The instant with these local calendar fields, found through to_local
// itself, so the suites see the zone exactly as the writer does (the C
// runtime's mktime reads TZ its own way on Windows).
inline LocalTime local_at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0, int ms = 0) {
    using namespace std::chrono;
    const auto fields = sys_days{year{y} / mo / d} + hours(h) + minutes(mi) + seconds(s);
    auto t = system_clock::time_point(fields) - seconds(to_local(fields).utc_offset_s);
    // Once more when the offset differs at the instant found (a DST change between).
    t = system_clock::time_point(fields) - seconds(to_local(t).utc_offset_s);
    return to_local(t + milliseconds(ms));
}

inline std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class LogFolderTest : public ::testing::Test {
protected:
    LogFolderTest() { tzset(); }

    EnvGuard tz_{"TZ", "<+03>-3"};
    TempDir dir_;
    std::filesystem::path logs_ = dir_ / "scale" / "logs";
};

}  // namespace kantar::testing
