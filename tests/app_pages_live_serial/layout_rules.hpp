// Layout rules every page keeps at every window width, read from one frame of
// the headless driver: no frame is cut at the edge of the card or panel it is
// drawn in, every text lies inside the frame around it, and a frame is at
// least as tall as its text's line with the theme's padding.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/controller/logs.hpp"
#include "app/controller/scale_slot.hpp"
#include "app_pages_live_serial/page_fixture.hpp"
#include "app_ui/headless_ui.hpp"

namespace kantar::testing {

// Vertical space between a text's line and the frame of a button or field.
inline constexpr float kFramePaddingY = 5.0f;
// The least, a badge's.
inline constexpr float kBadgePaddingY = 3.0f;

// The frame around `text` when it is a widget's (not a card's or panel's).
inline std::optional<DrawnShape> widget_frame(const HeadlessUi& ui, const DrawnText& text) {
    auto frame = ui.frame_around(text);
    if (!frame || frame->height() > 60.0f) return std::nullopt;
    return frame;
}

// A scale with something on every page: a listed port, a fresh value, a
// running server's port, raw data, and a long event row.
inline constexpr std::string_view kLongEventTail = "sonundaki-kelime";
inline void fill_every_page(ScaleSlot& slot) {
    slot.fleet->port_list = {"/dev/ttyUSB0", "/dev/ttyS0"};
    slot.fleet->port_details = {{"/dev/ttyUSB0", "FT232R USB UART"}};
    slot.draft.port_name = "/dev/ttyUSB0";
    slot.saved = slot.draft;
    slot.bound_http_port = 8080;
    slot.serial.status = "Bağlandı: /dev/ttyUSB0";
    slot.last_raw_text = "J 12345 kg\\r\\n";
    slot.last_raw_hex = "4A 20 31 32 33 34 35 20 6B 67 0D 0A";
    slot.last_packet_text = "J 12345 kg\\r\\n";
    slot.last_packet_hex = "4A 20 31 32 33 34 35 20 6B 67 0D 0A";
    const std::string packet = "J 12345 kg\r\n";
    slot.last_packet_bytes.assign(packet.begin(), packet.end());
    slot.stale_after->store(600000);
    slot.port_open->store(true);
    push_serial_line(slot, "12:00:00.000 J 12345 kg");
    log_event(slot,
              fmt::format("Seri veri satırı azami paket boyunu aştı; satır atıldı. Azami paket (bayt) değerini "
                          "büyütün veya kantarın daha kısa paket göndermesini sağlayın: {}",
                          kLongEventTail),
              LogLevel::Warning);
    auto guard = slot.measurement->lock();
    guard->connected = true;
    guard->value = "12345";
    guard->valid_packets = 120;
    guard->received_bytes = 1440;
    guard->last_valid_at = slot.now();
    guard->last_packet_at = slot.now();
}

// Opens collapsing sections by clicking their titles in order (a title that
// is there twice is clicked once per mention, first to last).
inline void open_sections(HeadlessUi& ui, const std::function<void()>& body,
                          const std::vector<std::string_view>& titles) {
    for (int i = 0; i < 3; ++i) ui.frame(body);
    for (std::size_t s = 0; s < titles.size(); ++s) {
        int occurrence = 0;
        for (std::size_t before = 0; before < s; ++before) occurrence += titles[before] == titles[s];
        std::optional<DrawnText> title;
        for (const auto& t : ui.texts())
            if (t.text == titles[s] && occurrence-- == 0) title = t;
        ASSERT_TRUE(title) << titles[s] << "\n" << ui.all_text();
        click_frames(ui, centre_of(*title), body);
        for (int i = 0; i < 3; ++i) ui.frame(body);
    }
}

inline std::vector<std::string> layout_faults(const HeadlessUi& ui) {
    constexpr float kSlack = 1.5f;  // anti-aliasing fringe, window outlines
    std::vector<std::string> faults;
    for (const DrawnShape& s : ui.shapes()) {
        // Lines (separators, underlines) run to the window edge by design.
        if (s.width() < 4.5f || s.height() < 4.5f) continue;
        if (s.min.x < s.clip.x - kSlack || s.max.x > s.clip.z + kSlack || s.min.y < s.clip.y - kSlack ||
            s.max.y > s.clip.w + kSlack)
            faults.push_back(
                fmt::format("frame {:.0f},{:.0f}-{:.0f},{:.0f} cut by its area {:.0f},{:.0f}-{:.0f},{:.0f} "
                            "in {}",
                            s.min.x, s.min.y, s.max.x, s.max.y, s.clip.x, s.clip.y, s.clip.z, s.clip.w, s.window));
    }
    for (const DrawnText& t : ui.texts()) {
        auto frame = widget_frame(ui, t);
        if (!frame) continue;
        if (t.min.x < frame->min.x - kSlack || t.max.x > frame->max.x + kSlack || t.min.y < frame->min.y - kSlack ||
            t.max.y > frame->max.y + kSlack)
            faults.push_back(fmt::format("\"{}\" leaves its frame", t.text));
        if (frame->height() + kSlack < t.size + 2.0f * kBadgePaddingY)
            faults.push_back(fmt::format("\"{}\" ({:.0f} pt) in a frame {:.1f} high", t.text, t.size, frame->height()));
    }
    return faults;
}

}  // namespace kantar::testing
