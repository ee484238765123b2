// Winsock's start-up: every socket call of the process needs it once before
// the first, and it stays up until the process ends. For the Windows layers
// only.
#pragma once

#include <winsock2.h>

#include <mutex>

namespace kantar {

inline void ensure_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace kantar
