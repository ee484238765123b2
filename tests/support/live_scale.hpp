// One scale as the program runs it: a pty stands in for the COM port, and the
// serial worker and the HTTP server share the measurement record.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "pty_pair.hpp"
#include "serial/worker/serial_worker.hpp"

namespace kantar::testing {

class LiveScale {
public:
    // `settings` read from the pty; the stale time comes from them too.
    explicit LiveScale(Config settings);
    ~LiveScale();  // stops and joins what still runs
    LiveScale(const LiveScale&) = delete;
    LiveScale& operator=(const LiveScale&) = delete;

    // Starts the HTTP server and the serial worker with these generations.
    std::expected<void, std::string> start(std::uint64_t http_generation, std::uint64_t serial_generation);
    // Takes events until the server listens and the port is connected;
    // `seen` gets each one. False when `limit` passes first.
    bool wait_ready(const std::function<void(const WorkerEvent&)>& seen = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Empties the packet channel, as the GUI would.
    void drain_packets();
    // Stops both and joins; true when neither thread panicked.
    bool stop();

    PtyPair pty;
    Config config;
    EventMailbox mailbox = new_event_mailbox();
    SerialDataChannel data = new_packet_channel();
    SharedMeasurement measurement = std::make_shared<MeasurementMutex>();
    SharedFlag port_open = std::make_shared<std::atomic<bool>>(false);
    SharedStaleAfter stale_after;
    std::optional<WorkerHandle> http;
    std::optional<WorkerHandle> serial;
    std::uint16_t port = 0;  // the server's, once it listens
    bool connected = false;
};

}  // namespace kantar::testing
