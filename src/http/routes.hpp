// The answers to a well-formed GET without a body: "/" the weight as a plain
// integer, "/api/status" the status document, "/health" the same document
// with 503 unless the value is fresh. The record is read from the copy the
// serial worker publishes, so the measurement lock is never waited for.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "http/http_response.hpp"
#include "measurement/measurement.hpp"

namespace kantar {

// Cuts the query, picks the shared record while the port is open (an empty
// one otherwise) and routes with the current stale time.
HttpResponse handle_measurement_get(std::string_view path, const MeasurementHandles& handles);

HttpResponse route_get_request(std::string_view path, MeasurementMutex& record, std::uint64_t stale_after_ms);

// The answer when the handler threw; the payload is not shown to clients.
HttpResponse measurement_panic_response(std::exception_ptr payload);

}  // namespace kantar
