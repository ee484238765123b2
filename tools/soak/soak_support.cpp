/*
 * Implements the soak helpers: a loopback HTTP server run on a worker thread, a client that can
 * dribble a request out piece by piece, and bounded polling. ScaleServer builds the shared
 * measurement handles, picks a free port, spawns the HTTP thread and blocks until that thread
 * reports the port it bound. set_value then writes the reading the server hands out, and stop
 * joins the thread. http_exchange connects, sends, and collects everything until the server closes
 * or the time limit runs out.
 */
#include "soak_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "http/server.hpp"
#include "http/socket.hpp"
#include "settings/config.hpp"

namespace kantar::soak {

std::string describe(const ProcessFigures& f) {
    return fmt::format("{} open fds, {} threads, {} KiB resident", f.open_fds, f.threads, f.rss_kib);
}

// Checks done before the deadline on each pass, so a condition that holds on the final poll still
// returns true; otherwise it polls every 5 ms.
bool wait_until(const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Exits with status 2 on any startup failure: no probe port, a spawn error, an HttpError event, or
// no HttpListening within 10 s.
ScaleServer::ScaleServer() : mailbox_(new_event_mailbox()) {
    handles_.port_open = std::make_shared<std::atomic<bool>>(true);
    handles_.stale_after = std::make_shared<std::atomic<std::uint64_t>>(5000);
    handles_.measurement = std::make_shared<MeasurementMutex>();
    // A free port now; the server's own fallback covers a race for it.
    auto probe = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    // Binding port 0 lets the system pick a port, which is read back here and then closed so the
    // HTTP thread can bind it.
    auto local = probe ? local_endpoint(*probe) : std::unexpected(std::string("listen"));
    if (!local) {
        std::fprintf(stderr, "no free loopback port\n");
        std::exit(2);
    }
    Config config;
    config.http_host = "127.0.0.1";
    config.http_port = local->port;
    probe->close();
    auto w = spawn_http_thread(config, mailbox_.poster, handles_.measurement, handles_.stale_after, 1, {},
                               handles_.port_open);
    if (!w) {
        std::fprintf(stderr, "%s\n", w.error().c_str());
        std::exit(2);
    }
    worker_ = std::move(*w);
    const bool up = wait_until(
        [&] {
            // Each poll takes at most one event, so events that arrive together are drained over
            // successive 5 ms polls.
            auto e = take_next_event(mailbox_.receiver);
            if (!e) return false;
            // port_ takes the port the server reports, not the probed one.
            if (auto* l = e->event.get_if<WorkerEvent::HttpListening>()) port_ = l->bound_port;
            if (auto* err = e->event.get_if<WorkerEvent::HttpError>()) {
                std::fprintf(stderr, "HTTP server: %s\n", err->message.c_str());
                std::exit(2);
            }
            return port_ != 0;
        },
        std::chrono::seconds(10));
    if (!up) {
        std::fprintf(stderr, "HTTP server did not report listening\n");
        std::exit(2);
    }
}

ScaleServer::~ScaleServer() { stop(); }

void ScaleServer::set_value(std::string value) {
    auto g = handles_.measurement->lock();
    g->connected = true;
    g->value = std::move(value);
    g->last_valid_at = MonoClock::now();
    g->last_packet_at = g->last_valid_at;
}

// Resetting worker_ makes any later call, such as the destructor's, return true at once. The 2 s
// budget runs from request_stop through join.
bool ScaleServer::stop() {
    if (!worker_) return true;
    const auto start = Clock::now();
    worker_->request_stop();
    const auto panic = worker_->join();
    worker_.reset();
    return !panic && Clock::now() - start < std::chrono::seconds(2);
}

HttpAnswer http_exchange(std::uint16_t port, std::string_view request, std::size_t piece, Clock::duration gap,
                         Clock::duration limit) {
    HttpAnswer a;
    const auto start = Clock::now();
    auto s = connect_with_timeout(IpEndpoint::v4(127, 0, 0, 1, port), std::chrono::seconds(5));
    if (!s) return a;
    a.connected = true;
    // Time left of the overall limit, at least one clock tick and rounded up to whole
    // microseconds, so a socket timeout is never zero or negative.
    const auto left = [&] {
        return std::chrono::ceil<std::chrono::microseconds>(std::max(Clock::duration(1), start + limit - Clock::now()));
    };
    (void)set_write_timeout(*s, left());
    char buf[4096];
    bool closed = false;
    // The send phase does not check limit, so it lasts about (pieces - 1) x gap unless the server
    // closes first. For 30 one-byte pieces at 1 s, that is up to 29 s.
    for (std::size_t at = 0; at < request.size() && !closed; at += piece) {
        if (at > 0) {
            // Wait out the gap listening, so a close by the server is seen when it happens.
            const auto until = Clock::now() + gap;
            while (Clock::now() < until) {
                const auto wait = std::chrono::ceil<std::chrono::microseconds>(until - Clock::now());
                (void)set_read_timeout(*s, std::max(wait, std::chrono::microseconds(1)));
                const IoResult got = receive_some(*s, std::span<char>(buf, sizeof buf));
                // Interrupted and WouldBlock both mean nothing arrived yet, so listening goes on
                // until the gap ends.
                if (got.kind == IoKind::Interrupted || got.kind == IoKind::WouldBlock) continue;
                if (got.kind == IoKind::Done && got.count > 0) a.bytes.append(buf, got.count);
                closed = true;  // an answer, an end or a failure: stop sending
                break;
            }
            if (closed) break;
        }
        if (!send_all(*s, request.substr(at, piece))) break;  // the server may have closed already
    }
    for (;;) {
        // The read phase ends at the limit, when the server closes (a zero-byte Done), or on any
        // failure or timeout.
        if (Clock::now() >= start + limit) break;
        (void)set_read_timeout(*s, left());
        const IoResult got = receive_some(*s, std::span<char>(buf, sizeof buf));
        if (got.kind == IoKind::Interrupted) continue;
        if (got.kind != IoKind::Done || got.count == 0) break;
        a.bytes.append(buf, got.count);
    }
    a.took = Clock::now() - start;
    return a;
}

int status_of(std::string_view answer) {
    // "HTTP/1.1 200" is exactly 12 characters, and the status digits sit at offsets 9 to 11.
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) return 0;
    // Digits that atoi cannot read give 0, the same as a missing status line.
    return std::atoi(std::string(answer.substr(9, 3)).c_str());
}

}  // namespace kantar::soak
