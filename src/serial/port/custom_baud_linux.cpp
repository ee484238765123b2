/*
 * Sets any baud rate by switching both speed fields of the termios2 settings to BOTHER with the
 * numeric rate; reading returns c_ospeed.
 */
#include "serial/port/custom_baud.hpp"

#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

namespace kantar::detail {

int set_custom_baud(int fd, std::uint32_t baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
    // Input speed bits sit IBSHIFT above the output bits, so both are cleared.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
    return 0;
}

std::optional<std::uint32_t> read_custom_baud(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
    return tio.c_ospeed;
}

}  // namespace kantar::detail
