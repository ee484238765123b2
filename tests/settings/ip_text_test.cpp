// The one parser of IP address texts: the groups it reads, and that every
// form it refuses is refused as a whole.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settings/ip_text.hpp"

namespace kantar {
namespace {

using Groups = std::array<std::uint16_t, 8>;

// Each text must give exactly these eight 16-bit groups; "::" fills the gap with zeros, and a
// dotted IPv4 tail fills the last two groups.
TEST(IpText, ReadsTheGroupsOfEveryIpv6Form) {
    const std::vector<std::pair<std::string, Groups>> cases = {
        {"::", Groups{}},
        {"0:0:0:0:0:0:0:0", Groups{}},
        {"::0.0.0.0", Groups{}},
        {"::1", Groups{0, 0, 0, 0, 0, 0, 0, 1}},
        {"1::", Groups{1, 0, 0, 0, 0, 0, 0, 0}},
        {"fe80::1", Groups{0xfe80, 0, 0, 0, 0, 0, 0, 1}},
        {"2001:DB8::8a2e:370:7334", Groups{0x2001, 0xdb8, 0, 0, 0, 0x8a2e, 0x370, 0x7334}},
        {"1:2:3:4:5:6:7:8", Groups{1, 2, 3, 4, 5, 6, 7, 8}},
        {"::ffff:192.168.1.1", Groups{0, 0, 0, 0, 0, 0xffff, 0xc0a8, 0x0101}},
        {"1:2:3:4:5:6:1.2.3.4", Groups{1, 2, 3, 4, 5, 6, 0x0102, 0x0304}},
    };
    // Results are compared as whole arrays, so one wrong group fails the case.
    for (const auto& [text, groups] : cases) EXPECT_EQ(parse_ipv6_text(text), groups) << text;
}

TEST(IpText, RefusesMalformedIpv6) {
    for (const char* text :
         {"", ":", ":1", "1:", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1::2::3", ":::", "1:2:3:4:5:6:7:1.2.3.4",
          "::ffff:192.168.001.1", "::1.2.3", "12345::", "fe80::1%eth0", "[::1]", "::g", "1.2.3.4"}) {
        EXPECT_FALSE(parse_ipv6_text(text)) << text;
    }
}

TEST(IpText, Ipv4IsDottedDecimalWithoutLeadingZeros) {
    EXPECT_EQ(parse_ipv4_text("192.168.1.20"), (std::array<std::uint8_t, 4>{192, 168, 1, 20}));
    EXPECT_EQ(parse_ipv4_text("0.0.0.0"), (std::array<std::uint8_t, 4>{}));
    // Leading zeros, empty parts, parts above 255, wrong part counts and surrounding spaces are
    // each refused.
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1..2.3", "1.2.3.4.", " 1.2.3.4"})
        EXPECT_FALSE(parse_ipv4_text(text)) << text;
}

}  // namespace
}  // namespace kantar
