/*
 * Builds the tray tooltip: the window title, a newline, then one status line. The first overload
 * turns a TrayTooltipInput into text, the record-reading overloads fill that input under a single
 * try-lock, and the callback binds one scale's handles so the tray can ask for fresh text each
 * tick.
 */
#include "shell/tray_tooltip.hpp"

namespace kantar {

std::string tray_tooltip_text(const TrayTooltipInput& in) {
    std::string text(kMainWindowTitle);
    text += '\n';
    // An unreadable record, a closed port or a disconnected one all give the closed text; a fresh
    // record gives its value, anything else the waiting text.
    if (in.record_readable && in.port_open && in.freshness != Freshness::Disconnected) {
        if (in.freshness == Freshness::Fresh) {
            text += kTooltipValuePrefix;
            text += in.value;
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
    const std::uint64_t stale_after_ms = stale_after.load();
    {
        // A busy lock or a broken record leaves `in` at its defaults, which reads as closed.
        auto guard = measurement.try_lock();
        if (guard && !guard->broken()) {
            in.record_readable = true;
            in.port_open = port_open.load();
            in.freshness = freshness_of(**guard, stale_after_ms, now);
            if (in.freshness == Freshness::Fresh) in.value = (*guard)->value;
        }
    }
    return tray_tooltip_text(in);
}

TooltipTextFn tray_tooltip_callback(MeasurementHandles handles) {
    return [h = std::move(handles)]() -> std::string {
        // If any handle is missing, the text is the closed one.
        if (!h.measurement || !h.stale_after || !h.port_open) return tray_tooltip_text(TrayTooltipInput{});
        return tray_tooltip_text(*h.measurement, *h.stale_after, *h.port_open);
    };
}

}  // namespace kantar
