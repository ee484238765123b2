// One client connection of the scale's HTTP server: read one request head,
// judge it, write one fixed-form response, close. Each step is non-blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/routes.hpp"
#include "http/socket.hpp"
#include "measurement/measurement.hpp"

namespace kantar {

inline constexpr std::size_t kMaxRequestBytes = 8192;
inline constexpr std::size_t kReceiveChunk = 4096;
inline constexpr auto kConnectionDeadline = std::chrono::seconds(2);

struct HttpConnection {
    Socket socket;                        // non-blocking
    std::string request;                  // never more than kMaxRequestBytes
    std::optional<std::string> response;  // set once the request is judged
    std::chrono::steady_clock::time_point deadline;
    std::size_t written = 0;

    bool writing() const { return response.has_value(); }
};

enum class ConnectionStep { Keep, Close };

// The GET handler, which the connection step runs under its panic guard.
using MeasurementGetFn = HttpResponse (*)(std::string_view path, const MeasurementHandles& handles);

// The response bytes for the bytes held so far, or nothing while the head is
// still incomplete and below the limit. The checks run in their fixed order.
std::optional<std::string> judge_request(std::string_view held, const MeasurementHandles& handles,
                                         MeasurementGetFn get = &handle_measurement_get);

ConnectionStep serve_connection_step(HttpConnection& c, const MeasurementHandles& handles,
                                     MeasurementGetFn get = &handle_measurement_get);

// One step for every connection; those that are done are closed (plain
// close), the others keep their order.
void retain_http_connections(std::vector<HttpConnection>& connections, const MeasurementHandles& handles);

}  // namespace kantar
