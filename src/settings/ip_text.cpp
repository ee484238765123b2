/*
 * Parses dotted-decimal IPv4 and IPv6 text into arrays of octets or groups, returning nullopt for
 * any text that breaks the grammar. The IPv6 parser collects groups before the "::" into head and
 * those after it into tail. It then places tail at the end of an eight-group array, so the gap
 * between them stays zero. An IPv4 tail is reparsed by the IPv4 parser and counts as two groups.
 */
#include "settings/ip_text.hpp"

namespace kantar {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> parse_ipv4_text(std::string_view s) {
    std::array<std::uint8_t, 4> octets{};
    std::size_t parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        std::size_t len = i - start;
        // Refuses an empty part, more than three digits or a leading zero such as "01"; a lone "0"
        // passes because its length is 1.
        if (len == 0 || len > 3 || (len > 1 && s[start] == '0')) return std::nullopt;
        int value = 0;
        for (std::size_t k = start; k < i; ++k) value = value * 10 + (s[k] - '0');
        // Three digits keep value at most 999, so nothing overflows; "256" is refused here.
        if (value > 255) return std::nullopt;
        octets[parts++] = static_cast<std::uint8_t>(value);
        if (i == s.size()) {
            if (parts != 4) return std::nullopt;
            return octets;
        }
        // After the fourth part only the end may follow, so "1.2.3.4." is refused here, while
        // "1.2.3." fails on the next pass with an empty part.
        if (s[i] != '.' || parts == 4) return std::nullopt;
        ++i;
    }
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6_text(std::string_view s) {
    // Text shorter than "::" cannot be an address, and this check also makes reading s[0] below
    // valid.
    if (s.size() < 2) return std::nullopt;
    // The groups before and after the "::".
    std::array<std::uint16_t, 8> head{}, tail{};
    std::size_t head_n = 0, tail_n = 0;
    bool compressed = false;
    // More than eight groups on one side can never make an address.
    auto add = [&](std::uint16_t group) {
        std::size_t& n = compressed ? tail_n : head_n;
        if (n >= 8) return false;
        (compressed ? tail : head)[n++] = group;
        return true;
    };
    std::size_t i = 0;
    if (s.starts_with("::")) {
        compressed = true;
        i = 2;
    } else if (s[0] == ':') {
        return std::nullopt;
    }
    while (i < s.size()) {
        std::size_t start = i;
        while (i < s.size() && hex_value(s[i]) >= 0) ++i;
        if (i < s.size() && s[i] == '.') {
            // The IPv4 tail ends the address.
            const auto v4 = parse_ipv4_text(s.substr(start));
            if (!v4 || !add(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1])) ||
                !add(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3])))
                return std::nullopt;
            break;
        }
        std::size_t len = i - start;
        if (len == 0 || len > 4) return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = start; k < i; ++k) value = value * 16 + static_cast<unsigned>(hex_value(s[k]));
        if (!add(static_cast<std::uint16_t>(value))) return std::nullopt;
        if (i == s.size()) break;
        if (s[i] != ':') return std::nullopt;
        ++i;
        // A second colon opens the compressed gap, and a second "::" in the same text is refused.
        if (i < s.size() && s[i] == ':') {
            if (compressed) return std::nullopt;
            compressed = true;
            ++i;
        } else if (i == s.size()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    // With "::" at least one group must be zero, so at most seven groups may be written; without
    // it exactly eight are needed.
    if (compressed ? head_n + tail_n > 7 : head_n != 8) return std::nullopt;
    std::array<std::uint16_t, 8> out{};
    for (std::size_t k = 0; k < head_n; ++k) out[k] = head[k];
    // The tail is right-aligned: for "1::2", head {1} goes to out[0] and tail {2} goes to out[7].
    for (std::size_t k = 0; k < tail_n; ++k) out[8 - tail_n + k] = tail[k];
    return out;
}

}  // namespace kantar
