/*
 * Runs one scale's HTTP server and serial worker against a pty, the way the program runs them.
 * Both threads share the event mailbox, the measurement record and the port-open flag held as
 * members; the HTTP thread also gets the shared stale time. The expected order is construct,
 * start, wait_ready until the server listens and the port is connected, drain_packets as needed,
 * then stop; the destructor calls stop for whatever still runs.
 */
#include "support/live_scale.hpp"

#include <thread>

#include "file_log/file_log.hpp"
#include "http/server.hpp"

namespace kantar::testing {

// The stale time lives in a shared atomic, seeded from the settings, so the HTTP thread reads it
// through one pointer.
LiveScale::LiveScale(Config settings)
    : config(std::move(settings)), stale_after(std::make_shared<std::atomic<std::uint64_t>>(config.stale_after_ms)) {
    // Whatever port the settings named, the serial worker opens the pty's slave end.
    config.port_name = pty.slave_path();
}

LiveScale::~LiveScale() { (void)stop(); }

// The HTTP thread starts first; if the serial spawn then fails, `http` stays set, and stop or the
// destructor still joins it.
std::expected<void, std::string> LiveScale::start(std::uint64_t http_generation, std::uint64_t serial_generation) {
    auto h = spawn_http_thread(config, mailbox.poster, measurement, stale_after, http_generation, {}, port_open);
    if (!h) return std::unexpected(h.error());
    http = std::move(*h);
    auto s = spawn_serial_thread(config, mailbox.poster, data.sender, new_disabled_file_log(), measurement,
                                 serial_generation, port_open);
    if (!s) return std::unexpected(s.error());
    serial = std::move(*s);
    return {};
}

bool LiveScale::wait_ready(const std::function<void(const WorkerEvent&)>& seen, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Every queued event is taken before readiness is checked, so `seen` misses none of them.
        while (auto e = take_next_event(mailbox.receiver)) {
            if (auto* l = e->event.get_if<WorkerEvent::HttpListening>()) port = l->bound_port;
            if (e->event.is<WorkerEvent::SerialConnected>()) connected = true;
            if (seen) seen(e->event);
        }
        if (port != 0 && connected) return true;
        // The deadline is checked only after a drain, so events already queued when it passes
        // still count.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void LiveScale::drain_packets() {
    while (data.receiver.receiver.try_recv()) {}
}

// Both threads are asked to stop before either is joined, so they wind down together; a truthy
// join result marks the run as not clean.
bool LiveScale::stop() {
    if (serial) serial->request_stop();
    if (http) http->request_stop();
    bool clean = true;
    if (serial && serial->join()) clean = false;
    if (http && http->join()) clean = false;
    // Resetting both makes a later call, such as the destructor's, do nothing.
    serial.reset();
    http.reset();
    return clean;
}

}  // namespace kantar::testing
