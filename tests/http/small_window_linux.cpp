#include "small_window.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace kantar::testing {

Socket connect_loopback_small_window(std::uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return s;
    // Set before the connect, so the window offered to the server stays small.
    const int bytes = 4096;
    if (::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) return Socket();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return Socket();
    return s;
}

}  // namespace kantar::testing
