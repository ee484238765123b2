// IpEndpoint and Ipv4Address to and from the system's socket address structs,
// which the BSD sockets of Linux and Winsock name and lay out alike. Only the
// platform socket and address layers include this, after their own OS socket
// headers.
#pragma once

#include <cstring>

#include "http/network_address.hpp"
#include "http/socket.hpp"

namespace kantar {

inline IpEndpoint from_sockaddr(const sockaddr* sa) {
    IpEndpoint e;
    if (sa->sa_family == AF_INET6) {
        const auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
        e.v6 = true;
        std::memcpy(e.address.data(), &s6->sin6_addr, 16);
        e.port = ntohs(s6->sin6_port);
        e.scope_id = s6->sin6_scope_id;
    } else {
        const auto* s4 = reinterpret_cast<const sockaddr_in*>(sa);
        std::memcpy(e.address.data(), &s4->sin_addr, 4);
        e.port = ntohs(s4->sin_port);
    }
    return e;
}

inline Ipv4Address octets_of(const sockaddr_in& s) {
    Ipv4Address a{};
    std::memcpy(a.data(), &s.sin_addr, 4);
    return a;
}

inline socklen_t to_sockaddr(const IpEndpoint& e, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    if (e.v6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&out);
        s6->sin6_family = AF_INET6;
        std::memcpy(&s6->sin6_addr, e.address.data(), 16);
        s6->sin6_port = htons(e.port);
        s6->sin6_scope_id = e.scope_id;
        return sizeof(sockaddr_in6);
    }
    auto* s4 = reinterpret_cast<sockaddr_in*>(&out);
    s4->sin_family = AF_INET;
    std::memcpy(&s4->sin_addr, e.address.data(), 4);
    s4->sin_port = htons(e.port);
    return sizeof(sockaddr_in);
}

}  // namespace kantar
