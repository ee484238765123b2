// A free TCP port on 127.0.0.1 right now (bound to port 0, then released);
// 0, with a test failure, when nothing can be bound.
#pragma once

#include <cstdint>

namespace kantar::testing {

std::uint16_t free_loopback_port();

}  // namespace kantar::testing
