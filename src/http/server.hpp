// The scale's HTTP server: one "http" thread that binds its listener (with
// port fallback), reports listening or failure to the controller through the
// mailbox, and serves "/", "/health" and "/api/status" until it is stopped.
// It shares only the stop flag, the measurement handles and the mailbox.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "worker_link/mailbox.hpp"
#include "measurement/measurement.hpp"
#include "worker_link/worker_handle.hpp"
#include "settings/config.hpp"

namespace kantar {

// What the thread takes with it; it owns all of it until it ends.
struct HttpThreadContext {
    MailboxPoster mailbox;
    std::string host;  // Config::http_host, trimmed by the thread
    std::uint16_t preferred_port = 0;
    std::vector<std::uint16_t> reserved_ports;  // held by other scales
    StopFlag stop;
    MeasurementHandles handles;
    std::uint64_t generation = 0;
};

// Starts the "http" thread with a new stop flag. The error is
// "HTTP iş parçacığı başlatılamadı: {}" and then nothing runs.
[[nodiscard]] std::expected<WorkerHandle, std::string> spawn_http_thread(
    const Config& config, MailboxPoster mailbox, SharedMeasurement measurement, SharedStaleAfter stale_after,
    std::uint64_t generation, std::vector<std::uint16_t> reserved_ports, SharedFlag port_open);

// The thread body: bind, post HttpListening or HttpError, serve until stopped.
void http_thread_main(HttpThreadContext context);

}  // namespace kantar
