// A client connection with a tiny receive buffer, so that an unread answer
// fills the socket buffers after a few kilobytes.
#pragma once

#include <cstdint>

#include "http/socket.hpp"

namespace kantar::testing {

// Connected to 127.0.0.1:port; an invalid socket when it failed.
Socket connect_loopback_small_window(std::uint16_t port);

}  // namespace kantar::testing
