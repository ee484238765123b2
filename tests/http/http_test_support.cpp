#include "http_test_support.hpp"

#include <stdexcept>
#include <thread>

#include "http/accept_loop.hpp"

namespace kantar::testing {

MeasurementHandles make_handles(bool port_open, std::uint64_t stale_after_ms) {
    MeasurementHandles h;
    h.port_open = std::make_shared<std::atomic<bool>>(port_open);
    h.stale_after = std::make_shared<std::atomic<std::uint64_t>>(stale_after_ms);
    h.measurement = std::make_shared<MeasurementMutex>();
    return h;
}

// Subtracting age dates the reading in the past, so a test can ask for an older value. The packet
// time is set to the same moment.
void set_value(const MeasurementHandles& h, std::string value, std::chrono::milliseconds age) {
    auto g = h.measurement->lock();
    g->connected = true;
    g->value = std::move(value);
    g->last_valid_at = MonoClock::now() - age;
    g->last_packet_at = g->last_valid_at;
}

// Port 0 lets the system choose, and the chosen port is read back into port_. Any failure throws,
// so a constructed server always has a running thread.
LoopbackServer::LoopbackServer(MeasurementHandles handles) : handles_(std::move(handles)) {
    auto listener = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    if (!listener) throw std::runtime_error("listen: " + listener.error().text);
    auto local = local_endpoint(*listener);
    if (!local) throw std::runtime_error("local address: " + local.error());
    port_ = local->port;
    auto t = WorkerThread::spawn("http", [this, l = std::make_shared<Socket>(std::move(*listener))] {
        // result_ is written by the worker and read in stop only after the join.
        result_ = http_accept_loop(std::move(*l), stop_, handles_);
    });
    if (!t) throw std::runtime_error("spawn: " + t.error());
    thread_ = std::move(*t);
}

LoopbackServer::~LoopbackServer() { stop(); }

// The stopped_ flag makes repeated calls only return the stored result. A panic reported by the
// join replaces the loop's own result. The destructor calls this, so the thread is always joined.
std::expected<void, std::string> LoopbackServer::stop() {
    if (!stopped_) {
        stopped_ = true;
        stop_.store(true);
        if (auto panic = thread_.join()) result_ = std::unexpected("panic: " + *panic);
    }
    return result_;
}

// On failure this returns a default Socket, which exchange detects with valid().
Socket connect_loopback(std::uint16_t port) {
    auto s = connect_with_timeout(IpEndpoint::v4(127, 0, 0, 1, port), std::chrono::seconds(5));
    return s ? std::move(*s) : Socket();
}

Received read_until_close(const Socket& s, std::chrono::milliseconds timeout) {
    Received r;
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    for (;;) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return r;
        (void)set_read_timeout(s, std::chrono::ceil<std::chrono::microseconds>(left));
        const IoResult got = receive_some(s, buf);
        if (got.kind == IoKind::Interrupted) continue;
        // A time-out returns what arrived so far with closed left false. An error or a zero-byte
        // read sets closed.
        if (got.kind == IoKind::WouldBlock) return r;
        if (got.kind != IoKind::Done || got.count == 0) {
            r.closed = true;
            return r;
        }
        r.bytes.append(buf, got.count);
    }
}

// An empty Received means the connect or the send failed.
Received exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    Socket s = connect_loopback(port);
    if (!s.valid()) return {};
    if (!send_all(s, request)) return {};
    return read_until_close(s, timeout);
}

}  // namespace kantar::testing
