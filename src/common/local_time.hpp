// Local wall-clock time and the program's fixed timestamp forms.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace kantar {

struct LocalTime {
    std::chrono::system_clock::time_point instant;
    std::tm tm{};           // local calendar fields
    int millis = 0;         // 0..999
    long utc_offset_s = 0;  // seconds east of UTC

    // Calendar date only, comparable.
    struct Date {
        int year = 0, month = 0, day = 0;
        auto operator<=>(const Date&) const = default;
    };
    Date date() const { return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}; }
};

LocalTime local_now();
LocalTime to_local(std::chrono::system_clock::time_point t);

// "%Y-%m-%d %H:%M:%S.mmm": lines in files.
std::string format_file_timestamp(const LocalTime& t);
// "%H:%M:%S": the events list.
std::string format_clock(const LocalTime& t);
// "%H:%M:%S.mmm": the serial-data list.
std::string format_clock_ms(const LocalTime& t);
// "%Y%m%d-%H%M%S-mmm": export file names.
std::string format_export_stamp(const LocalTime& t);
// "%Y-%m-%d": daily file names.
std::string format_date(const LocalTime::Date& d);

}  // namespace kantar
