#include "shell/tray_tooltip.hpp"

namespace kantar {

namespace {
// Judged like the HTTP server does: exactly the stale time is still fresh,
// any later is stale, at full clock precision.
bool within_stale_time(MonoClock::duration age, std::uint64_t stale_after_ms) {
    if (age <= MonoClock::duration::zero()) return true;
    constexpr auto kMaxMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(MonoClock::duration::max()).count());
    if (stale_after_ms >= kMaxMs) return true;
    return age <= std::chrono::milliseconds(static_cast<std::int64_t>(stale_after_ms));
}
}  // namespace

std::string tray_tooltip_text(const TrayTooltipInput& in) {
    std::string text(kMainWindowTitle);
    text += '\n';
    if (in.record_readable && in.port_open && in.connected) {
        if (in.last_value && in.last_value_age && within_stale_time(*in.last_value_age, in.stale_after_ms)) {
            text += kTooltipValuePrefix;
            text += *in.last_value;
        } else {
            text += kTooltipWaitingText;
        }
    } else {
        text += kTooltipClosedText;
    }
    return text;
}

std::string tray_tooltip_text(MeasurementMutex& measurement, const std::atomic<std::uint64_t>& stale_after,
                              const std::atomic<bool>& port_open) {
    return tray_tooltip_text(measurement, stale_after, port_open, MonoClock::now());
}

std::string tray_tooltip_text(MeasurementMutex& measurement, const std::atomic<std::uint64_t>& stale_after,
                              const std::atomic<bool>& port_open, MonoInstant now) {
    TrayTooltipInput in;
    in.stale_after_ms = stale_after.load();
    {
        auto guard = measurement.try_lock();
        if (guard && !guard->broken()) {
            in.record_readable = true;
            in.port_open = port_open.load();
            in.connected = (*guard)->connected;
            if (auto at = (*guard)->last_valid_at) {
                in.last_value = (*guard)->value;
                // A clock read just before the value was stored counts as age 0.
                in.last_value_age = now >= *at ? now - *at : MonoClock::duration::zero();
            }
        }
    }
    return tray_tooltip_text(in);
}

TooltipTextFn tray_tooltip_callback(MeasurementHandles handles) {
    return [h = std::move(handles)]() -> std::string {
        if (!h.measurement || !h.stale_after || !h.port_open) return tray_tooltip_text(TrayTooltipInput{});
        return tray_tooltip_text(*h.measurement, *h.stale_after, *h.port_open);
    };
}

}  // namespace kantar
