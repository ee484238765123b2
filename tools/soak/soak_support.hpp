// Shared pieces of the soak drivers: process figures, a loopback HTTP server
// of one scale, a blocking HTTP client, and bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "worker_link/mailbox.hpp"
#include "measurement/measurement.hpp"
#include "worker_link/worker_handle.hpp"

namespace kantar::soak {

using Clock = std::chrono::steady_clock;

struct ProcessFigures {
    std::size_t open_fds = 0;
    std::size_t threads = 0;
    std::size_t rss_kib = 0;
};
ProcessFigures process_figures();
std::string describe(const ProcessFigures& f);

bool wait_until(const std::function<bool()>& done, Clock::duration limit);

// One scale's HTTP server on 127.0.0.1, with the measurement handles it reads.
class ScaleServer {
public:
    ScaleServer();  // exits the process when the server cannot start
    ~ScaleServer();
    std::uint16_t port() const { return port_; }
    const MeasurementHandles& handles() const { return handles_; }
    // A fresh value, as the serial worker would leave it.
    void set_value(std::string value);
    // Stops and joins; false when the thread panicked or ran over 2 s.
    bool stop();

private:
    MeasurementHandles handles_;
    EventMailbox mailbox_;
    std::optional<WorkerHandle> worker_;
    std::uint16_t port_ = 0;
};

struct HttpAnswer {
    bool connected = false;
    std::string bytes;  // everything until the server closed
    Clock::duration took{};
};
// Connects to 127.0.0.1:port, sends `request` (in pieces of `piece` bytes with
// `gap` between them), and reads until the server closes or `limit` passes.
HttpAnswer http_exchange(std::uint16_t port, std::string_view request, std::size_t piece, Clock::duration gap,
                         Clock::duration limit);
// "HTTP/1.1 200 ..." -> 200; 0 when no status line arrived.
int status_of(std::string_view answer);

}  // namespace kantar::soak
