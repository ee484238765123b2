#include "http/routes.hpp"

#include "measurement/status.hpp"

namespace kantar {

HttpResponse handle_measurement_get(std::string_view path, const MeasurementHandles& handles) {
    if (const auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
    const bool open = handles.port_open && handles.port_open->load(std::memory_order_acquire);
    const std::uint64_t stale_ms = handles.stale_after ? handles.stale_after->load(std::memory_order_acquire) : 0;
    if (!open || !handles.measurement) {
        // While the port is closed the shared record's old values are not shown.
        MeasurementMutex empty;
        return route_get_request(path, empty, stale_ms);
    }
    return route_get_request(path, *handles.measurement, stale_ms);
}

HttpResponse route_get_request(std::string_view path, MeasurementMutex& record, std::uint64_t stale_after_ms) {
    if (path != "/" && path != "/health" && path != "/api/status") {
        return text_response(404, "Bulunamadı");
    }
    // The record as the serial worker last published it: a moment's hold of
    // the lock by the worker or the window must not read as "no weight".
    std::optional<StatusSnapshot> snapshot;
    if (!record.is_broken()) {
        if (auto copy = record.read_published()) snapshot = build_status_snapshot(*copy, stale_after_ms);
    }
    // Broken: the empty record's document, marked "unavailable".
    if (!snapshot) snapshot = build_unavailable_snapshot(stale_after_ms);

    if (path == "/") {
        return text_response(200, snapshot->integer_value ? *snapshot->integer_value : "0");
    }
    auto json = serialize_status_snapshot(*snapshot);
    if (!json) return text_response(503, "Ölçüm durumu hazırlanamadı");
    HttpResponse r;
    r.status = (path == "/health" && !snapshot->fresh) ? 503 : 200;
    r.content_type = kContentTypeJson;
    r.body = std::move(*json);
    return r;
}

HttpResponse measurement_panic_response(std::exception_ptr) { return text_response(503, "Ölçüm isteği işlenemedi"); }

}  // namespace kantar
