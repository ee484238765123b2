/*
 * Finds this computer's IPv4 addresses on Linux. The primary address is the local address the
 * kernel assigns to a UDP socket connected toward a fixed outside address. The interface list
 * comes from getifaddrs and is normalized by the shared helper. Every system-call failure yields
 * an empty result rather than an error.
 */
#include "http/network_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/unique_fd_linux.hpp"
#include "http/sockaddr_endpoint.hpp"

namespace kantar {

std::optional<Ipv4Address> primary_ipv4_address() {
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return std::nullopt;
    const int fd = socket.get();
    std::optional<Ipv4Address> result;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);                   // discard
    target.sin_addr.s_addr = htonl(0xC0000201u);  // 192.0.2.1, TEST-NET-1
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Connecting a UDP socket only picks the route and peer, without sending anything, and
    // getsockname then reports the local address that route uses. Any failed step, such as having
    // no route, leaves the result empty.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
        const Ipv4Address a = octets_of(local);
        if (is_usable_primary(a)) result = a;
    }
    return result;
}

std::vector<NetworkAddress> local_ipv4_interfaces() {
    std::vector<NetworkAddress> list;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return list;
    for (const ifaddrs* i = all; i; i = i->ifa_next) {
        // Entries without an address, or with a non-IPv4 one, are skipped. An interface with
        // several IPv4 addresses yields one entry per address.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        NetworkAddress n;
        n.interface_name = i->ifa_name ? i->ifa_name : "";
        n.address = octets_of(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr));
        list.push_back(std::move(n));
    }
    ::freeifaddrs(all);
    normalize_interface_list(list);
    return list;
}

}  // namespace kantar
