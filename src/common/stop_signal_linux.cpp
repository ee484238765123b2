/*
 * Linux stop signal: a nonblocking eventfd mirrors the atomic flag, so poll() sees the stop.
 * store() sets the flag first, then writes 1 to the counter or reads it back to zero. wait_for()
 * loops on the flag, polling the eventfd until the deadline. Without an eventfd, waits sleep in 10
 * ms slices.
 */
#include "common/stop_signal.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "common/unique_fd_linux.hpp"

namespace kantar {

struct StopSignal::Owner {
    UniqueFd event;
};

StopSignal::StopSignal(bool stopped) : flag_(stopped), owner_(std::make_unique<Owner>()) {
    // Starts readable when created stopped; nonblocking, so clearing a zero counter returns at
    // once.
    owner_->event.reset(eventfd(stopped ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
}

StopSignal::~StopSignal() = default;

int StopSignal::wait_handle() const noexcept { return owner_->event.get(); }

// poll() serves every wait here.
void* StopSignal::wait_event() const noexcept { return nullptr; }

void StopSignal::store(bool stopped, std::memory_order order) noexcept {
    flag_.store(stopped, order);
    const int handle = wait_handle();
    if (handle < 0) return;
    if (stopped) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(handle, &one, sizeof one);
    } else {
        std::uint64_t count = 0;
        // One read zeroes the whole counter, however many stops were written.
        [[maybe_unused]] auto n = ::read(handle, &count, sizeof count);
    }
}

bool StopSignal::wait_for(std::chrono::nanoseconds timeout) const noexcept {
    using Clock = std::chrono::steady_clock;
    // A settings value near the 64-bit limit must not overflow the deadline.
    constexpr auto kLongest = std::chrono::hours(24 * 365 * 100);
    const auto wait = std::min<std::chrono::nanoseconds>(timeout, kLongest);
    const auto deadline = Clock::now() + wait;
    const int handle = wait_handle();
    // The flag, not poll's result, decides the outcome; poll only wakes the loop.
    while (!load(std::memory_order_acquire)) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // Rounded up, so 0.4 ms left polls 1 ms instead of spinning at 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (handle < 0) {
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
            continue;
        }
        pollfd p{handle, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    }
    return true;
}

}  // namespace kantar
