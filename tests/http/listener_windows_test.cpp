// The Windows listener's address options. That a plain socket binds again
// while connections it served wait in TIME_WAIT, and an exclusive one does
// not, is Windows' own rule: wine's sockets are Linux's and bind again
// either way (the restart in HttpThread.ListensServesAndStops).
#include <winsock2.h>

#include <gtest/gtest.h>

#include "http/socket.hpp"

namespace kantar {
namespace {

int socket_option(const Socket& s, int option) {
    int value = -1;
    int size = sizeof value;
    const SOCKET h = static_cast<SOCKET>(static_cast<std::uintptr_t>(static_cast<unsigned>(s.fd())));
    if (::getsockopt(h, SOL_SOCKET, option, reinterpret_cast<char*>(&value), &size) != 0) return -1;
    return value;
}

TEST(ListenerWindows, NeitherAddressOptionAndASecondBindIsStillInUse) {
    auto first = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_EQ(socket_option(*first, SO_EXCLUSIVEADDRUSE), 0) << "exclusive use would keep a restart from the port";
    EXPECT_EQ(socket_option(*first, SO_REUSEADDR), 0) << "shared use would let another program bind over it";
    const std::uint16_t port = local_endpoint(*first)->port;
    auto second = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, port));
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().address_in_use) << second.error().text;
}

}  // namespace
}  // namespace kantar
