// Binding the server's listening socket: the preferred port (retried for one
// second while another program still holds it), then the ports above it,
// skipping those other scales have reserved.
#pragma once

#include "common/stop_signal.hpp"
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "http/socket.hpp"

namespace kantar {

inline constexpr std::uint16_t kHttpPortCandidates = 20;

struct BoundListener {
    Socket socket;
    std::uint16_t port = 0;
};

inline constexpr std::string_view kBindCancelledText = "HTTP başlatma işlemi iptal edildi.";

[[nodiscard]] std::expected<BoundListener, std::string> bind_http_listener(std::string_view host,
                                                                           std::uint16_t preferred, std::uint16_t count,
                                                                           std::span<const std::uint16_t> reserved,
                                                                           const StopSignal& stop);

}  // namespace kantar
