// Counters that never wrap: they stop at the largest value.
#pragma once

#include <cstdint>

namespace kantar {

inline void saturating_add(std::uint64_t& counter, std::uint64_t amount) {
    counter = (counter > UINT64_MAX - amount) ? UINT64_MAX : counter + amount;
}

}  // namespace kantar
