/*
 * Finds the same two things on Windows. The primary IPv4 address comes from connecting a UDP
 * socket and reading back its local address. The interface list holds each adapter's unicast IPv4
 * addresses, named by the adapter's friendly name converted from UTF-16. Winsock is set up before
 * the socket is made, and failures give an empty result rather than an error.
 */
#include "http/network_address.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "common/unique_socket_windows.hpp"
#include "common/utf16.hpp"
#include "common/winsock_windows.hpp"
#include "http/sockaddr_endpoint.hpp"

namespace kantar {

std::optional<Ipv4Address> primary_ipv4_address() {
    ensure_winsock();
    const UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket.valid()) return std::nullopt;
    const SOCKET fd = socket.get();
    std::optional<Ipv4Address> result;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);                   // discard
    target.sin_addr.s_addr = htonl(0xC0000201u);  // 192.0.2.1, TEST-NET-1
    sockaddr_in local{};
    int len = sizeof local;
    // Connecting an unbound UDP socket binds it implicitly, so getsockname then reports the local
    // address of the chosen route.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
        const Ipv4Address a = octets_of(local);
        if (is_usable_primary(a)) result = a;
    }
    return result;
}

// Adapters by their friendly names ("Ethernet", "Wi-Fi"), as the user knows them.
std::vector<NetworkAddress> local_ipv4_interfaces() {
    std::vector<NetworkAddress> list;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The first call uses 16 KiB. On ERROR_BUFFER_OVERFLOW the call stores the size it needs in
    // size, and the next round resizes the buffer to that size.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls; a few rounds settle it.
    for (int round = 0; round < 4 && rc == ERROR_BUFFER_OVERFLOW; ++round) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                    &size);
    }
    // After four overflowing rounds, or on any other error, an empty list is returned.
    if (rc != NO_ERROR) return list;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        const std::string name =
            narrow_utf16(a->FriendlyName ? std::wstring_view(a->FriendlyName) : std::wstring_view());
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            // Each IPv4 address of an adapter becomes its own entry under the same name.
            list.push_back(NetworkAddress{name, octets_of(*reinterpret_cast<const sockaddr_in*>(sa))});
        }
    }
    normalize_interface_list(list);
    return list;
}

}  // namespace kantar
