// This computer's IPv4 addresses, for the user to give client software: the
// primary one (that outgoing traffic would use) and those of every interface.
// Discovery never fails as a whole; a missing piece is absent or empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.hpp"

namespace kantar {

using Ipv4Address = std::array<std::uint8_t, 4>;

std::string format_ipv4(const Ipv4Address& a);

struct NetworkAddress {
    std::string interface_name;  // as the system reports it
    Ipv4Address address{};

    bool operator==(const NetworkAddress&) const = default;
};

// A UDP socket "connected" to a documentation address picks the route and
// the local address; no datagram is ever sent.
std::optional<Ipv4Address> primary_ipv4_address();

// Every interface's IPv4 addresses outside 127.0.0.0/8, sorted, each pair once.
std::vector<NetworkAddress> local_ipv4_interfaces();

// The pure half of the two above.
bool is_usable_primary(const Ipv4Address& a);
// Drops 127.x.x.x, sorts stably by name (bytewise) then address, removes
// repeated pairs.
void normalize_interface_list(std::vector<NetworkAddress>& list);

struct NetScanResult {
    std::optional<Ipv4Address> primary;
    std::vector<NetworkAddress> addresses;
};

// Body of the "ag-tarama" task: one result, dropped when the receiver is gone.
void net_scan_job(Sender<NetScanResult> result);

}  // namespace kantar
