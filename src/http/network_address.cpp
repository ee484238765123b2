#include "http/network_address.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kantar {

std::string format_ipv4(const Ipv4Address& a) { return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]); }

bool is_usable_primary(const Ipv4Address& a) { return a != Ipv4Address{0, 0, 0, 0} && a[0] != 127; }

void normalize_interface_list(std::vector<NetworkAddress>& list) {
    std::erase_if(list, [](const NetworkAddress& n) { return n.address[0] == 127; });
    // Names compare byte by byte (std::string compares as unsigned chars), a
    // prefix first; addresses octet by octet, that is in network order.
    std::stable_sort(list.begin(), list.end(), [](const NetworkAddress& a, const NetworkAddress& b) {
        if (a.interface_name != b.interface_name) return a.interface_name < b.interface_name;
        return a.address < b.address;
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void net_scan_job(Sender<NetScanResult> result) {
    NetScanResult r;
    r.primary = primary_ipv4_address();
    r.addresses = local_ipv4_interfaces();
    (void)result.try_send(std::move(r));
}

}  // namespace kantar
