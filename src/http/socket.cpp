// The portable half of the socket layer: the endpoint helpers and the
// socket's ownership. The platform files add the OS calls.
#include "http/socket.hpp"

#include <utility>

#include <fmt/format.h>

namespace kantar {

IpEndpoint IpEndpoint::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    IpEndpoint e;
    // Only the first four octets are set; v6 stays false and the other twelve stay zero, so
    // defaulted operator== compares such endpoints as expected.
    e.address[0] = a, e.address[1] = b, e.address[2] = c, e.address[3] = d;
    e.port = port;
    return e;
}

bool IpEndpoint::is_unspecified() const {
    const std::size_t n = v6 ? 16 : 4;
    for (std::size_t i = 0; i < n; ++i) {
        if (address[i] != 0) return false;
    }
    return true;
}

std::string IpEndpoint::to_string() const {
    const std::string text = address_text();
    if (!v6) return fmt::format("{}:{}", text, port);
    // A nonzero scope goes after '%' inside the brackets, e.g. "[fe80::1%3]:8080".
    if (scope_id != 0) return fmt::format("[{}%{}]:{}", text, scope_id, port);
    return fmt::format("[{}]:{}", text, port);
}

Socket::Socket() noexcept = default;
// Any negative handle is stored as -1, so valid() and close() need a single check.
Socket::Socket(int fd) : fd_(fd >= 0 ? fd : -1) {}
Socket::Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}
Socket::~Socket() { close(); }
void Socket::close() {
    // fd_ is cleared before the system close, so a second close() or the destructor does nothing.
    if (fd_ >= 0) close_handle(std::exchange(fd_, -1));
}

}  // namespace kantar
