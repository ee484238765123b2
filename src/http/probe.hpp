// The self-test of a running server ("http-tani"): one fixed GET of "/" from
// this computer, the whole answer read with time-outs, and one text for the
// user saying whether client software would accept it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/channel.hpp"
#include "http/socket.hpp"
#include "worker_link/event_payloads.hpp"  // ProbeOutcome

namespace kantar {

struct ProbeRequest {
    std::string host;
    std::uint16_t port = 0;
};

inline constexpr std::string_view kProbeRequestBytes = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
inline constexpr std::size_t kProbeResponseLimit = 8192;
inline constexpr auto kProbeTimeout = std::chrono::seconds(2);

struct HttpProbeContext {
    ProbeRequest request;
    Sender<ProbeOutcome> result;
};

// Body of the "http-tani" task: sends exactly one outcome (dropped when the
// receiver is gone).
void http_probe_job(HttpProbeContext context);

// The whole probe without the channel.
ProbeOutcome run_http_probe(const ProbeRequest& request);

// The address the probe connects to: an unspecified address becomes the
// loopback address of its family, same port.
IpEndpoint probe_target(IpEndpoint resolved);

// Everything the server sends until it closes, or a failure text (time-out,
// more than 8,192 bytes, a system error).
[[nodiscard]] std::expected<std::string, std::string> read_probe_response(
    const Socket& stream, std::chrono::steady_clock::time_point deadline);

ProbeOutcome judge_probe_response(std::string_view bytes);

}  // namespace kantar
