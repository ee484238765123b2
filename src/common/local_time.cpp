/*
 * Formats LocalTime fields into fixed zero-padded texts with fmt; tm_year counts from 1900 and
 * tm_mon from 0, so both are shifted.
 */
#include "common/local_time.hpp"

#include <fmt/format.h>

namespace kantar {

LocalTime local_now() { return to_local(std::chrono::system_clock::now()); }

std::string format_file_timestamp(const LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday,
                       t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis);
}

std::string format_clock(const LocalTime& t) {
    return fmt::format("{:02}:{:02}:{:02}", t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
}

// Reuses format_clock and appends the three-digit milliseconds.
std::string format_clock_ms(const LocalTime& t) { return fmt::format("{}.{:03}", format_clock(t), t.millis); }

std::string format_export_stamp(const LocalTime& t) {
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}", t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday,
                       t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis);
}

// Date already holds the calendar year and a month counted from 1, so no shift.
std::string format_date(const LocalTime::Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

}  // namespace kantar
