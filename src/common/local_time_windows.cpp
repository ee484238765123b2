// Local time from the system's own conversion: the C runtime's localtime_s
// reads the TZ variable its own way (under wine it gives UTC for a zone name).
// SystemTimeToTzSpecificLocalTime applies the daylight-saving rule of the
// instant's date; FileTimeToLocalFileTime would apply today's.
#include "common/local_time.hpp"

#include <windows.h>

#include <cstdint>

namespace kantar {

namespace {

constexpr std::int64_t kTicksPerMs = 10'000;                       // FILETIME: 100 ns
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;  // 1970-01-01 since 1601

FILETIME to_filetime(std::int64_t ticks) {
    const auto u = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(u & 0xffffffffu), static_cast<DWORD>(u >> 32)};
}

std::int64_t from_filetime(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

int day_of_year(int year, int month, int day) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kBefore[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
}

}  // namespace

LocalTime to_local(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    LocalTime lt;
    lt.instant = t;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    const auto secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    lt.millis = static_cast<int>(ms - secs * 1000);

    const FILETIME utc = to_filetime(kUnixEpochTicks + secs * 1000 * kTicksPerMs);
    SYSTEMTIME utc_fields{};
    if (!FileTimeToSystemTime(&utc, &utc_fields)) return lt;
    SYSTEMTIME st = utc_fields;
    FILETIME local = utc;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &st) || !SystemTimeToFileTime(&st, &local)) {
        st = utc_fields;  // no zone known: UTC
        local = utc;
    }
    lt.tm.tm_year = st.wYear - 1900;
    lt.tm.tm_mon = st.wMonth - 1;
    lt.tm.tm_mday = st.wDay;
    lt.tm.tm_hour = st.wHour;
    lt.tm.tm_min = st.wMinute;
    lt.tm.tm_sec = st.wSecond;
    lt.tm.tm_wday = st.wDayOfWeek;
    lt.tm.tm_yday = day_of_year(st.wYear, st.wMonth, st.wDay);
    lt.tm.tm_isdst = -1;
    lt.utc_offset_s = static_cast<long>((from_filetime(local) - from_filetime(utc)) / (1000 * kTicksPerMs));
    return lt;
}

}  // namespace kantar
