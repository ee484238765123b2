#include "support/loopback_port.hpp"

#include <gtest/gtest.h>

#include "http/socket.hpp"

namespace kantar::testing {

std::uint16_t free_loopback_port() {
    auto s = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    if (!s) {
        ADD_FAILURE() << "cannot bind 127.0.0.1:0: " << s.error().text;
        return 0;
    }
    auto at = local_endpoint(*s);
    return at ? at->port : 0;
}

}  // namespace kantar::testing
