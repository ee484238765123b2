/*
 * Builds the fuzz targets' socket pair from a Unix-domain stream socketpair and sends by looping
 * over send until all bytes go or one call fails.
 */
#include "socket_pair.hpp"

#include <sys/socket.h>

#include <cstdlib>

namespace kantar::fuzz {

std::pair<Socket, Socket> socket_pair() {
    int fds[2];
    // Close-on-exec is set on both ends; failing to create the pair aborts the run.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    // Room for every input a target may send before anyone reads.
    int size = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return {Socket(fds[0]), Socket(fds[1])};
}

void send_best_effort(const Socket& s, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send
        // is continued from where it stopped.
        const ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Zero or an error ends sending; the unsent rest is dropped.
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace kantar::fuzz
