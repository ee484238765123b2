// The serial settings page: the connection card with the COM port picker and
// the connect and refresh buttons, and the two cards that edit the serial
// part of the draft.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {

struct ScaleSlot;

void show_serial_page(ScaleSlot& slot);
void show_serial_page_sections(ScaleSlot& slot);
void serial_connection_card(ScaleSlot& slot);
void serial_state_badge(const ScaleSlot& slot);
void serial_connection_buttons(ScaleSlot& slot);
std::string port_display_label(const ScaleSlot& slot);
void serial_port_dropdown(ScaleSlot& slot);
void serial_advanced_section(ScaleSlot& slot);
void serial_packet_options_section(ScaleSlot& slot);

// The 13 fixed rates plus `current` when it is none of them, ascending.
std::vector<std::uint32_t> baud_rate_choices(std::uint32_t current);
// Turkish names of the stored parity and flow-control values; any other
// stored text comes back unchanged.
std::string_view parity_label(std::string_view stored);
std::string_view flow_control_label(std::string_view stored);

}  // namespace kantar
