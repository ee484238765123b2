// Fixtures of the HTTP suites: measurement handles with a chosen state, a
// server on 127.0.0.1 (port chosen by the system) running the real accept
// loop on its own "http" thread, and a small blocking client.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/worker_thread.hpp"
#include "http/socket.hpp"
#include "measurement/measurement.hpp"
#include "support/wait_until.hpp"

namespace kantar::testing {

MeasurementHandles make_handles(bool port_open = true, std::uint64_t stale_after_ms = 5000);

// Connected, with `value` accepted `age` ago.
void set_value(const MeasurementHandles& h, std::string value,
               std::chrono::milliseconds age = std::chrono::milliseconds(0));

class LoopbackServer {
public:
    explicit LoopbackServer(MeasurementHandles handles);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    const MeasurementHandles& handles() const { return handles_; }
    // Sets the stop flag and joins; the loop's result.
    std::expected<void, std::string> stop();

private:
    MeasurementHandles handles_;
    StopSignal stop_{false};
    std::uint16_t port_ = 0;
    WorkerThread thread_;
    std::expected<void, std::string> result_;
    bool stopped_ = false;
};

// A connection to 127.0.0.1:port; an invalid socket when it failed.
Socket connect_loopback(std::uint16_t port);

struct Received {
    std::string bytes;
    bool closed = false;  // the peer closed (or reset); false: time-out
};

Received read_until_close(const Socket& s, std::chrono::milliseconds timeout);

// Connect, send `request`, read until the server closes.
Received exchange(std::uint16_t port, std::string_view request,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace kantar::testing
