// The one owner of a Winsock SOCKET: moves, closes once. For the Windows
// layers only; the shared headers never see a SOCKET.
#pragma once

#include <winsock2.h>

#include <utility>

namespace kantar {

class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET s) noexcept : s_(s) {}
    UniqueSocket(UniqueSocket&& o) noexcept : s_(o.release()) {}
    UniqueSocket& operator=(UniqueSocket&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    ~UniqueSocket() { reset(); }

    bool valid() const noexcept { return s_ != INVALID_SOCKET; }
    SOCKET get() const noexcept { return s_; }
    // Gives the socket up without closing it.
    SOCKET release() noexcept { return std::exchange(s_, INVALID_SOCKET); }
    // Closes the socket held (if any) and takes `s`.
    void reset(SOCKET s = INVALID_SOCKET) noexcept {
        if (valid()) ::closesocket(s_);
        s_ = s;
    }

private:
    SOCKET s_ = INVALID_SOCKET;
};

}  // namespace kantar
