/*
 * Splits the instant into whole local seconds and milliseconds.
 */
#include "common/local_time.hpp"

#include <time.h>

namespace kantar {

LocalTime to_local(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    LocalTime lt;
    lt.instant = t;
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    // Floor division for negative times keeps millis in 0..999: ms -1 gives secs -1 and millis
    // 999.
    auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    lt.millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
    localtime_r(&secs, &lt.tm);
    lt.utc_offset_s = lt.tm.tm_gmtoff;
    return lt;
}

}  // namespace kantar
