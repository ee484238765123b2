/*
 * Binds the server's listening socket by walking the ports from the preferred one upward and
 * skipping reserved ones. For each candidate port, bind_host_port tries every resolved address. An
 * address-in-use failure moves on to the next port, except that the preferred port is retried
 * every 50 ms until one second after the call began; any other failure ends the whole search. The
 * stop signal is checked before each attempt and again after a successful bind, so a cancellation
 * wins even over a socket that is already bound.
 */
#include "http/listener.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "worker_link/worker_handle.hpp"

namespace kantar {

namespace {

constexpr auto kPreferredRetryWindow = std::chrono::seconds(1);
constexpr auto kPreferredRetryPause = std::chrono::milliseconds(50);

// Every resolved address in order; the first that binds wins, otherwise the
// last one's error counts.
[[nodiscard]] std::expected<Socket, SocketError> bind_host_port(std::string_view host, std::uint16_t port) {
    auto addresses = resolve_tcp(host, port);
    // Resolution failures carry address_in_use false, so the caller ends the search instead of
    // trying other ports.
    if (!addresses) return std::unexpected(SocketError{addresses.error(), false});
    if (addresses->empty()) {
        return std::unexpected(SocketError{unresolved_name_text(), false});
    }
    SocketError last;
    for (const IpEndpoint& at : *addresses) {
        auto s = listen_tcp(at);
        if (s) return s;
        // Only the last address's error is kept.
        last = std::move(s.error());
    }
    return std::unexpected(std::move(last));
}

}  // namespace

std::expected<BoundListener, std::string> bind_http_listener(std::string_view host, std::uint16_t preferred,
                                                             std::uint16_t count,
                                                             std::span<const std::uint16_t> reserved,
                                                             const StopSignal& stop) {
    host = trim_unicode_whitespace(host);
    // With count 0, only the preferred port is tried. Otherwise the range holds count ports,
    // summed in 32 bits and clamped: preferred 65530 with count 20 gives 65535 rather than a
    // wrapped value.
    const std::uint32_t last_wide =
        count == 0 ? preferred : std::min<std::uint32_t>(std::uint32_t{preferred} + count - 1, 65535);
    const auto last = static_cast<std::uint16_t>(last_wide);
    // The retry window is measured from the start of the call, not from the first failure.
    const auto retry_deadline = std::chrono::steady_clock::now() + kPreferredRetryWindow;

    // The 32-bit counter lets the loop end after 65535 instead of wrapping to 0.
    for (std::uint32_t candidate_wide = preferred; candidate_wide <= last_wide; ++candidate_wide) {
        const auto candidate = static_cast<std::uint16_t>(candidate_wide);
        if (std::find(reserved.begin(), reserved.end(), candidate) != reserved.end()) continue;
        for (;;) {
            if (stop.load(std::memory_order_acquire)) {
                return std::unexpected(std::string(kBindCancelledText));
            }
            SocketError error;
            auto bound = bind_host_port(host, candidate);
            if (bound) {
                auto local = local_endpoint(*bound);
                if (local) {
                    if (stop.load(std::memory_order_acquire)) {
                        return std::unexpected(std::string(kBindCancelledText));
                    }
                    // The port reported is the one local_endpoint gives back, not the candidate.
                    return BoundListener{std::move(*bound), local->port};
                }
                // A local_endpoint failure counts as not address-in-use, so it ends the search.
                error = SocketError{std::move(local.error()), false};
            } else {
                error = std::move(bound.error());
            }
            if (!error.address_in_use) {
                return std::unexpected(fmt::format("{}:{} dinlenemedi: {}", host, candidate, error.text));
            }
            if (candidate == preferred && std::chrono::steady_clock::now() < retry_deadline) {
                sleep_unless_stopped(stop, kPreferredRetryPause);
                continue;
            }
            break;
        }
    }
    // Reached only when every candidate was reserved or in use; the text names the range from
    // preferred to last.
    return std::unexpected(
        fmt::format("{} adresinde {}–{} portları dolu veya diğer kantarlara ayrılmış. Başka bir port seçin.", host,
                    preferred, last));
}

}  // namespace kantar
