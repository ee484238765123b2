// Reads the line speed through TCGETS2, the way a custom rate is reported.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace kantar::testing {

long output_speed_termios2(int fd) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return -1;
    if ((tio.c_cflag & CBAUD) != BOTHER) return -2;  // not a custom rate
    return static_cast<long>(tio.c_ospeed);
}

}  // namespace kantar::testing
