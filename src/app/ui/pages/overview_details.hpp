// The live page's collapsible troubleshooting section: counters, the last
// packet's age and error, the status document to copy, the last raw read and
// packet as text and hex, and the newest serial-data lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "measurement/measurement.hpp"

namespace kantar {

struct ScaleSlot;
struct Diagnostics;

void show_details_section(float width_before, ScaleSlot& slot);
// The same with the record the caller copied in its one try of the lock this
// frame (nothing when the lock was busy, broken or the port closed).
void show_details_section(float width_before, ScaleSlot& slot, const std::optional<MeasurementState>& record);
void show_overview_details(ScaleSlot& slot, const std::optional<MeasurementState>& record);
void show_packet_counters(const Diagnostics& diagnostics);
void show_value_pair_rows(const ScaleSlot& slot, int columns);
void raw_packet_panel(float width, std::string_view title, std::string_view text, std::string_view hex,
                      std::string_view placeholder);
void show_recent_serial_lines(const ScaleSlot& slot);

// The diagnostics part of the details: the counters, the last packet's age
// and error and the copy button, or the note that they could not be read.
void show_details_diagnostics(const std::optional<MeasurementState>& record, std::uint64_t stale_after_ms,
                              MonoInstant now);

}  // namespace kantar
