// The stop request on Windows: a manual-reset event that wait_for sleeps on,
// and for WSAPoll, which takes sockets only, a loopback UDP socket connected
// to itself: a stop sends it one datagram, which keeps it readable until a
// clear takes it back. Connected, it takes datagrams from itself only.
#include "common/stop_signal.hpp"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kantar {

namespace {

SOCKET as_socket(int handle) { return static_cast<SOCKET>(static_cast<std::uintptr_t>(static_cast<unsigned>(handle))); }

// A SOCKET is a kernel handle and fits an int; -1 when none could be made.
int make_wake_socket() {
    static std::once_flag winsock;
    std::call_once(winsock, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    u_long non_blocking = 1;
    if (bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

}  // namespace

StopSignal::StopSignal(bool stopped) : flag_(stopped) {
    event_ = CreateEventW(nullptr, TRUE, stopped ? TRUE : FALSE, nullptr);
    handle_ = make_wake_socket();
    if (stopped && handle_ >= 0) send(as_socket(handle_), "s", 1, 0);
}

StopSignal::~StopSignal() {
    if (event_) CloseHandle(static_cast<HANDLE>(event_));
    if (handle_ >= 0) closesocket(as_socket(handle_));
}

void StopSignal::store(bool stopped, std::memory_order order) noexcept {
    flag_.store(stopped, order);
    if (event_) {
        if (stopped)
            SetEvent(static_cast<HANDLE>(event_));
        else
            ResetEvent(static_cast<HANDLE>(event_));
    }
    if (handle_ < 0) return;
    if (stopped) {
        send(as_socket(handle_), "s", 1, 0);
    } else {
        char drained[16];
        while (recv(as_socket(handle_), drained, sizeof drained, 0) > 0) {}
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
