// Rates outside the fixed termios speed table go through termios2 (BOTHER),
// whose kernel header clashes with <termios.h>, hence a file of its own.
#pragma once

#include <cstdint>
#include <optional>

namespace kantar::detail {

// Sets both directions of `fd` to `baud`; 0 on success, else the errno.
int set_custom_baud(int fd, std::uint32_t baud);
// The output speed the driver now reports, or nothing when it cannot say.
std::optional<std::uint32_t> read_custom_baud(int fd);

}  // namespace kantar::detail
