// A clock for the busy-file retries that moves only when the retry pauses, so
// the two-second rule runs in no time and its pauses can be read back.
#pragma once

#include <chrono>
#include <numeric>
#include <vector>

#include "common/busy_retry.hpp"

namespace kantar::testing {

struct BusyClock {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> pauses;

    BusyWait wait() {
        BusyWait w;
        w.now = [this] { return now; };
        w.pause = [this](std::chrono::milliseconds d) {
            pauses.push_back(d);
            now += d;
        };
        return w;
    }
    std::chrono::milliseconds paused() const {
        return std::accumulate(pauses.begin(), pauses.end(), std::chrono::milliseconds{0});
    }
};

}  // namespace kantar::testing
