// The stop request on Windows: a manual-reset event that wait_for sleeps on,
// and for WSAPoll, which takes sockets only, a loopback UDP socket connected
// to itself: a stop sends it one datagram, which keeps it readable until a
// clear takes it back. Connected, it takes datagrams from itself only.
#include "common/stop_signal.hpp"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "common/unique_handle_windows.hpp"
#include "common/unique_socket_windows.hpp"
#include "common/winsock_windows.hpp"

namespace kantar {

namespace {

// None when it could not be made.
UniqueSocket make_wake_socket() {
    ensure_winsock();
    UniqueSocket wake(WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!wake.valid()) return wake;
    const SOCKET s = wake.get();
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    u_long non_blocking = 1;
    if (bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ioctlsocket(s, static_cast<long>(FIONBIO), &non_blocking) != 0)
        wake.reset();
    return wake;
}

}  // namespace

// The manual-reset event wait_for sleeps on, and the socket WSAPoll wakes on.
struct StopSignal::Owner {
    UniqueHandle event;
    UniqueSocket wake;
};

StopSignal::StopSignal(bool stopped) : flag_(stopped), owner_(std::make_unique<Owner>()) {
    owner_->event.reset(CreateEventW(nullptr, TRUE, stopped ? TRUE : FALSE, nullptr));
    owner_->wake = make_wake_socket();
    if (stopped && owner_->wake.valid()) send(owner_->wake.get(), "s", 1, 0);
}

StopSignal::~StopSignal() = default;

// A SOCKET is a kernel handle and fits an int.
int StopSignal::wait_handle() const noexcept {
    return owner_->wake.valid() ? static_cast<int>(owner_->wake.get()) : -1;
}

void* StopSignal::wait_event() const noexcept { return owner_->event.valid() ? owner_->event.get() : nullptr; }

void StopSignal::store(bool stopped, std::memory_order order) noexcept {
    flag_.store(stopped, order);
    if (owner_->event.valid()) {
        if (stopped)
            SetEvent(owner_->event.get());
        else
            ResetEvent(owner_->event.get());
    }
    if (!owner_->wake.valid()) return;
    if (stopped) {
        send(owner_->wake.get(), "s", 1, 0);
    } else {
        char drained[16];
        while (recv(owner_->wake.get(), drained, sizeof drained, 0) > 0) {}
    }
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
        if (!owner_->event.valid()) {
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        WaitForSingleObject(owner_->event.get(), static_cast<DWORD>(std::min<long long>(left.count(), 1'000'000)));
    }
    return true;
}

}  // namespace kantar
