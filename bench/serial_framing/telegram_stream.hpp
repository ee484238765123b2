// The byte stream both framing benchmarks feed: typical weight telegrams,
// every eighth one rejected, as noise on a real line would be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kantar::bench {

inline std::vector<std::uint8_t> telegram_stream(std::size_t frames) {
    std::string s;
    for (std::size_t i = 0; i < frames; ++i) {
        s += (i % 8 == 7) ? "X +0" : "J +0";
        s += std::to_string(1000 + i % 9000);
        s += " kg\r\n";
    }
    return {s.begin(), s.end()};
}

}  // namespace kantar::bench
