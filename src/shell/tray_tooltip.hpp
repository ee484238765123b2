// The tray tooltip: the window title and one status line for the first
// scale, read with a single try-lock so the GUI never waits for the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "measurement/measurement.hpp"
#include "shell/tray.hpp"

namespace kantar {

inline constexpr std::string_view kTooltipValuePrefix = "Tartım: ";
inline constexpr std::string_view kTooltipWaitingText = "Veri bekleniyor";
inline constexpr std::string_view kTooltipClosedText = "Seri bağlantı kapalı";

// What the status line is made of, judged on the record.
struct TrayTooltipInput {
    bool record_readable = false;  // lock taken and not broken
    bool port_open = false;
    Freshness freshness = Freshness::Disconnected;
    std::string value;  // the record's value text, shown when fresh
};

std::string tray_tooltip_text(const TrayTooltipInput& input);

// Reads the record once (one try-lock, released before the text is built).
std::string tray_tooltip_text(MeasurementMutex& measurement, const std::atomic<std::uint64_t>& stale_after,
                              const std::atomic<bool>& port_open);
std::string tray_tooltip_text(MeasurementMutex& measurement, const std::atomic<std::uint64_t>& stale_after,
                              const std::atomic<bool>& port_open, MonoInstant now);

// The callback create_tray_icon takes, bound to one scale's shared references.
TooltipTextFn tray_tooltip_callback(MeasurementHandles handles);

}  // namespace kantar
