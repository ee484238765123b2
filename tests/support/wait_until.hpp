// The tests' bounded poll: `done` is asked again every `step` until it holds
// or `limit` has passed. Waiting for another thread or process goes through
// this, never through a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace kantar::testing {

template <class Done>
bool wait_until(Done&& done, std::chrono::nanoseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace kantar::testing
