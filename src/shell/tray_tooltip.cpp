#include "shell/tray_tooltip.hpp"

namespace kantar {

std::string tray_tooltip_text(const TrayTooltipInput& in) {
    std::string text(kMainWindowTitle);
    text += '\n';
    if (in.record_readable && in.port_open && in.connected) {
        if (in.last_value && in.last_value_age && is_fresh_age(*in.last_value_age, in.stale_after_ms)) {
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
