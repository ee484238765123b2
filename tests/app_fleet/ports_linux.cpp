// Loopback port helpers of the fleet suites (127.0.0.1 only).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_fleet/fleet_rig.hpp"

namespace kantar::testing {

namespace {
int listen_on(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
// The first port the kernel hands to outgoing connections.
int first_ephemeral_port() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (!(range >> low) || low < 12000) return 32768;
    return low;
}
}  // namespace

// Below the kernel's range for outgoing connections: a port in it may be
// taken by any client's connection (a busy machine has thousands) between
// this look and the program's bind.
std::uint16_t free_port_run(int count) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> pick(10000, first_ephemeral_port() - 1 - count);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto first = static_cast<std::uint16_t>(pick(rng));
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            int fd = listen_on(static_cast<std::uint16_t>(first + i));
            if (fd < 0)
                ok = false;
            else
                ::close(fd);
        }
        if (ok) return first;
    }
    ADD_FAILURE() << "no run of " << count << " free loopback ports";
    return 0;
}

bool port_accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Read from the kernel's socket table rather than by connecting, so that no
// address but 127.0.0.1 is ever dialled.
std::optional<std::string> listening_address(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column heads
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state) || state != "0A") continue;  // 0A: listening
        const auto colon = local.find(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        // The address as the kernel holds it in memory: the first octet lowest.
        const auto raw = static_cast<std::uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
        return fmt::format("{}.{}.{}.{}", raw & 0xFF, (raw >> 8) & 0xFF, (raw >> 16) & 0xFF, raw >> 24);
    }
    return std::nullopt;
}

PortHolder::PortHolder(std::uint16_t port) : fd_(listen_on(port)) {}
PortHolder::~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kantar::testing
