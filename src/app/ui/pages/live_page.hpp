// The live page: the weight in large digits with its freshness, the serial
// and HTTP state, the connect button, and the raw data section below; and
// the short state text the fleet's scale list shows.
#pragma once

#include <optional>
#include <string>

#include <imgui.h>

#include "app/controller/clock.hpp"

namespace kantar {

struct ScaleSlot;

// What one frame of the live page shows, taken once per frame.
struct LiveSnapshot {
    std::string value_text = "0";
    Freshness freshness = Freshness::Disconnected;  // also when the record was busy
    std::optional<MonoClock::duration> age;
    // The record as copied in the one try of the lock, for the details below.
    std::optional<MeasurementState> record;
};

// The frame's one try of the measurement lock; never waits.
LiveSnapshot take_live_snapshot(const ScaleSlot& slot);

void show_live_page(ScaleSlot& slot);
void show_overview_card(ScaleSlot& slot, const LiveSnapshot& snap, float width_before);
void draw_weight_card(const LiveSnapshot& snap);
void show_weight_display(const LiveSnapshot& snap);
void show_connection_card(ScaleSlot& slot, const LiveSnapshot& snap);
void show_serial_status_pill(const ScaleSlot& slot, bool connected);
void show_http_status_pill(ScaleSlot& slot);
void show_connect_buttons(ScaleSlot& slot);

// The large value's size: available width / (characters x 0.62), 18 to 72.
float weight_digit_size(float available_width, std::size_t characters);

// "Durduruluyor", "Bağlı · Güncel", "Veri bekleniyor", "Bağlı · Bayat veri",
// "Bağlantı bekleniyor" or "Kapalı"; tries the lock once.
std::string scale_status_text(const ScaleSlot& slot);

}  // namespace kantar
