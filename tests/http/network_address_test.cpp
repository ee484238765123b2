#include "http/network_address.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kantar {
namespace {

NetworkAddress na(std::string name, Ipv4Address a) { return {std::move(name), a}; }

TEST(InterfaceList, NormalizeTable) {
    std::vector<NetworkAddress> list = {
        na("wlan0", {192, 168, 1, 20}),  na("eth0", {10, 0, 0, 9}),    na("lo", {127, 0, 0, 1}),
        na("eth0 2", {10, 0, 0, 1}),     na("eth0", {10, 0, 0, 1}),    na("eth0", {9, 255, 255, 255}),
        na("wlan0", {192, 168, 1, 20}),  na("docker", {127, 5, 5, 5}), na("Eth0", {1, 1, 1, 1}),
        na("eth\xC3\xA7", {2, 2, 2, 2}),
    };
    normalize_interface_list(list);
    const std::vector<NetworkAddress> expected = {
        na("Eth0", {1, 1, 1, 1}),        // byte order: capitals first
        na("eth0", {9, 255, 255, 255}),  // octet by octet, not as text
        na("eth0", {10, 0, 0, 1}),       na("eth0", {10, 0, 0, 9}),
        na("eth0 2", {10, 0, 0, 1}),      // a prefix comes first
        na("eth\xC3\xA7", {2, 2, 2, 2}),  // bytes above 0x7F sort last
        na("wlan0", {192, 168, 1, 20}),   // the repeated pair once
    };
    EXPECT_EQ(list, expected);
}

TEST(InterfaceList, OnlyLoopbackGivesNothing) {
    std::vector<NetworkAddress> list = {na("lo", {127, 0, 0, 1}), na("lo", {127, 1, 2, 3})};
    normalize_interface_list(list);
    EXPECT_TRUE(list.empty());
}

TEST(PrimaryAddress, UsableCandidates) {
    EXPECT_FALSE(is_usable_primary({0, 0, 0, 0}));
    EXPECT_FALSE(is_usable_primary({127, 0, 0, 1}));
    EXPECT_FALSE(is_usable_primary({127, 9, 9, 9}));
    EXPECT_TRUE(is_usable_primary({192, 168, 1, 5}));
    EXPECT_TRUE(is_usable_primary({0, 0, 0, 1}));
    EXPECT_EQ(format_ipv4({192, 168, 1, 5}), "192.168.1.5");
}

// The machine's own answers: whatever they are, they keep the rules. A
// machine without a network gives no primary address and that is fine.
TEST(LocalDiscovery, SystemAnswersKeepTheRules) {
    if (auto primary = primary_ipv4_address()) {
        EXPECT_TRUE(is_usable_primary(*primary));
    }
    const auto list = local_ipv4_interfaces();
    for (const auto& n : list) EXPECT_NE(n.address[0], 127) << n.interface_name;
    auto sorted = list;
    normalize_interface_list(sorted);
    EXPECT_EQ(sorted, list);

    auto [tx, rx] = make_channel<NetScanResult>(1);
    net_scan_job(std::move(tx));
    auto got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->addresses, list);
}

}  // namespace
}  // namespace kantar
