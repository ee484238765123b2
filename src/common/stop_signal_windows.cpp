// The stop request on Windows: a manual-reset event that wait_for sleeps on.
#include "common/stop_signal.hpp"

#include <windows.h>

#include <algorithm>
#include <thread>

namespace kantar {

StopSignal::StopSignal(bool stopped) : flag_(stopped) {
    event_ = CreateEventW(nullptr, TRUE, stopped ? TRUE : FALSE, nullptr);
}

StopSignal::~StopSignal() {
    if (event_) CloseHandle(static_cast<HANDLE>(event_));
}

void StopSignal::store(bool stopped, std::memory_order order) noexcept {
    flag_.store(stopped, order);
    if (!event_) return;
    if (stopped) SetEvent(static_cast<HANDLE>(event_));
    else ResetEvent(static_cast<HANDLE>(event_));
}

bool StopSignal::wait_for(std::chrono::nanoseconds timeout) const noexcept {
    using Clock = std::chrono::steady_clock;
    // A settings value near the 64-bit limit must not overflow the deadline.
    constexpr auto kLongest = std::chrono::hours(24 * 365 * 100);
    const auto wait = std::min<std::chrono::nanoseconds>(timeout, kLongest);
    const auto deadline = Clock::now() + wait;
    while (!load(std::memory_order_acquire)) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        if (!event_) {
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        WaitForSingleObject(static_cast<HANDLE>(event_),
                            static_cast<DWORD>(std::min<long long>(left.count(), 1'000'000)));
    }
    return true;
}

}  // namespace kantar
