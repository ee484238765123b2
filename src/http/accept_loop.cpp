#include "http/accept_loop.hpp"

#include <vector>

#include "http/connection.hpp"

namespace kantar {

namespace {

// Ends the pass: waits up to 10 ms until the listener has a client waiting,
// a reading connection has bytes, or a writing connection has room. A writing
// connection is never watched for input: unread body bytes would wake the
// wait at once until its deadline.
void wait_for_readiness(const Socket& listener, const std::vector<HttpConnection>& connections,
                        std::vector<PollEntry>& entries) {
    entries.clear();
    entries.push_back({&listener, true, false});
    for (const HttpConnection& c : connections) {
        entries.push_back({&c.socket, !c.writing(), c.writing()});
    }
    wait_ready(entries, kPassWait);
}

}  // namespace

std::expected<void, std::string> http_accept_loop(Socket listener, const StopSignal& stop,
                                                  const MeasurementHandles& handles) {
    if (auto nb = set_nonblocking(listener); !nb) return std::unexpected(nb.error());

    std::vector<HttpConnection> connections;
    connections.reserve(kMaxOpenConnections);
    std::vector<PollEntry> entries;
    entries.reserve(kMaxOpenConnections + 1);

    // Leaving this function closes the listener (its parameter) and, with
    // the vector, every open connection: a plain close.
    while (!stop.load(std::memory_order_acquire)) {
        for (std::size_t i = 0; i < kAcceptsPerPass; ++i) {
            AcceptResult a = accept_connection(listener);
            if (a.io.kind == IoKind::WouldBlock) break;
            if (a.io.kind == IoKind::Transient || a.io.kind == IoKind::Interrupted) continue;
            if (a.io.kind == IoKind::Failed) return std::unexpected(a.io.error);
            if (connections.size() >= kMaxOpenConnections) {
                // Over the limit: the client gets no byte.
                shutdown_both(a.connection);
                continue;  // the socket closes here
            }
            HttpConnection c;
            c.socket = std::move(a.connection);  // accepted non-blocking
            c.deadline = std::chrono::steady_clock::now() + kConnectionDeadline;
            connections.push_back(std::move(c));
        }
        retain_http_connections(connections, handles);
        wait_for_readiness(listener, connections, entries);
    }
    return {};
}

}  // namespace kantar
