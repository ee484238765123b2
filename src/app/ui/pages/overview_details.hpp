// The live page's collapsible troubleshooting section: counters, the last
// packet's age and error, the status document to copy, the last raw read and
// packet as text and hex, and the newest serial-data lines.
#pragma once

#include <string_view>

#include "serial/measurement/status.hpp"

namespace kantar {

struct ScaleSlot;

void show_details_section(float width_before, ScaleSlot& slot);
void show_overview_details(ScaleSlot& slot);
void show_packet_counters(const Diagnostics& diagnostics);
void show_value_pair_rows(const ScaleSlot& slot, int columns);
void raw_packet_panel(float width, std::string_view title, std::string_view text, std::string_view hex,
                      std::string_view placeholder);
void show_recent_serial_lines(const ScaleSlot& slot);

}  // namespace kantar
