#include "controller_rig.hpp"

#include <random>

#include "http/socket.hpp"

namespace kantar::testing {

PortBlock::PortBlock(std::uint16_t count) {
    // Below the ranges both systems hand to outgoing connections (Linux from
    // 32768, Windows from 49152): a port released for the program to bind
    // cannot be taken by some client's connection in between.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> base(10000, 32000 - count);
    for (int attempt = 0; attempt < 200; ++attempt) {
        sockets_.clear();
        const auto start = static_cast<std::uint16_t>(base(random));
        for (std::uint16_t i = 0; i < count; ++i) {
            auto s = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, static_cast<std::uint16_t>(start + i)));
            if (!s) break;
            sockets_.push_back(std::move(*s));
        }
        if (sockets_.size() == count) {
            first_ = start;
            return;
        }
    }
    sockets_.clear();
    ADD_FAILURE() << "no run of " << count << " free ports on 127.0.0.1";
}

}  // namespace kantar::testing
