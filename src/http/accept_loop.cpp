#include "http/accept_loop.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/try.hpp"
#include "http/connection.hpp"

namespace kantar {

std::optional<std::chrono::milliseconds> pass_timeout(std::optional<std::chrono::steady_clock::time_point> wake,
                                                      std::chrono::steady_clock::time_point now, bool stop_wakes) {
    std::optional<std::chrono::milliseconds> timeout;
    if (wake) {
        // Rounded up: waking a moment early would only find nothing to do.
        timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(*wake - now), std::chrono::milliseconds(0));
    }
    if (!stop_wakes) timeout = std::min(timeout.value_or(kPassWait), kPassWait);
    return timeout;
}

namespace {

using Clock = std::chrono::steady_clock;

// Ends the pass: sleeps until the listener has a client waiting, a reading
// connection has bytes, a writing connection has room, the earliest deadline
// (a connection's, or the end of an accept pause) comes, or a stop is
// requested. A writing connection is never watched for input: unread bytes
// after its head would wake the wait at once until its deadline. Until
// `stay_awake_until` it only looks, without sleeping.
void wait_for_readiness(const Socket& listener, bool accepting, Clock::time_point resume_accepting,
                        const std::vector<HttpConnection>& connections, const StopSignal& stop,
                        Clock::time_point stay_awake_until, std::vector<PollEntry>& entries) {
    entries.clear();
    if (accepting) entries.push_back({&listener, true, false});
    std::optional<Clock::time_point> wake;
    if (!accepting) wake = resume_accepting;
    for (const HttpConnection& c : connections) {
        entries.push_back({&c.socket, !c.writing(), c.writing()});
        if (!wake || c.deadline < *wake) wake = c.deadline;
    }
    // A client that comes back at once (one request per connection) finds
    // the thread awake: a sleep here costs a wake-up, which a busy or
    // virtual machine can stretch to milliseconds.
    while (Clock::now() < stay_awake_until) {
        if (wait_ready(entries, stop.wait_handle(), std::chrono::milliseconds(0))) return;
    }
    wait_ready(entries, stop.wait_handle(), pass_timeout(wake, Clock::now(), stop.wait_handle() >= 0));
}

}  // namespace

std::expected<void, std::string> http_accept_loop(Socket listener, const StopSignal& stop,
                                                  const MeasurementHandles& handles) {
    KANTAR_TRY(set_nonblocking(listener));

    std::vector<HttpConnection> connections;
    connections.reserve(kMaxOpenConnections);
    std::vector<PollEntry> entries;
    entries.reserve(kMaxOpenConnections + 1);
    Clock::time_point resume_accepting{};
    Clock::time_point stay_awake_until{};

    // Leaving this function closes the listener (its parameter) and, with
    // the vector, every open connection: a plain close.
    while (!stop.load(std::memory_order_acquire)) {
        bool accepting = Clock::now() >= resume_accepting;
        std::size_t accepted = 0;
        for (std::size_t i = 0; accepting && i < kAcceptsPerPass; ++i) {
            AcceptResult a = accept_connection(listener);
            if (a.io.kind == IoKind::WouldBlock) break;
            if (a.io.kind == IoKind::Transient || a.io.kind == IoKind::Interrupted) continue;
            if (a.out_of_descriptors) {
                // Not the end of the server: the clients wait in the backlog
                // while the open connections finish and free descriptors.
                resume_accepting = Clock::now() + kAcceptPause;
                accepting = false;
                break;
            }
            if (a.io.kind == IoKind::Failed) return std::unexpected(a.io.error);
            if (connections.size() >= kMaxOpenConnections) {
                // Over the limit: the client gets no byte.
                shutdown_both(a.connection);
                continue;  // the socket closes here
            }
            HttpConnection c;
            c.socket = std::move(a.connection);  // accepted non-blocking
            c.deadline = Clock::now() + kConnectionDeadline;
            connections.push_back(std::move(c));
            ++accepted;
        }
        const std::size_t open_before = connections.size();
        retain_http_connections(connections, handles);
        if (accepted > 0 || connections.size() < open_before) stay_awake_until = Clock::now() + kStayAwake;
        wait_for_readiness(listener, accepting, resume_accepting, connections, stop, stay_awake_until, entries);
    }
    return {};
}

}  // namespace kantar
