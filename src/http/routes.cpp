#include "http/routes.hpp"

#include "serial/measurement/status.hpp"

namespace kantar {

HttpResponse handle_measurement_get(std::string_view path, const MeasurementHandles& handles) {
    if (const auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
    const bool open = handles.port_open && handles.port_open->load(std::memory_order_acquire);
    const std::uint64_t stale_ms =
        handles.stale_after ? handles.stale_after->load(std::memory_order_acquire) : 0;
    if (!open || !handles.measurement) {
        // While the port is closed the shared record's old values are not shown.
        MeasurementMutex empty;
        return route_get_request(path, empty, stale_ms);
    }
    return route_get_request(path, *handles.measurement, stale_ms);
}

HttpResponse route_get_request(std::string_view path, MeasurementMutex& record,
                               std::uint64_t stale_after_ms) {
    if (path != "/" && path != "/health" && path != "/api/status") {
        return text_response(404, "Bulunamadı");
    }
    std::optional<StatusSnapshot> snapshot;
    if (auto guard = record.try_lock(); guard && !guard->broken()) {
        snapshot = build_status_snapshot(**guard, stale_after_ms);
    }
    // Busy or broken: the empty record's document, marked "unavailable".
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

HttpResponse measurement_panic_response(std::exception_ptr) {
    return text_response(503, "Ölçüm isteği işlenemedi");
}

}  // namespace kantar
