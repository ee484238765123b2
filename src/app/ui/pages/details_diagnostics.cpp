// Apart from the slot's header: the status document's header declares the
// same version constant as the slot's, so they cannot meet in one file.
#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/pages/overview_details.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "measurement/status.hpp"

namespace kantar {

// One snapshot built from the record at `now` feeds the counters, the last-packet age and the
// copied JSON alike.
void show_details_diagnostics(const std::optional<MeasurementState>& record, std::uint64_t stale_after_ms,
                              MonoInstant now) {
    std::optional<StatusSnapshot> snapshot;
    if (record) snapshot = build_status_snapshot(*record, stale_after_ms, now);
    // A missing record and a snapshot that cannot be built both end here, with the warning alone.
    if (!snapshot) {
        warning_text("Tanılama bilgisi okunamadı.");
        return;
    }
    show_packet_counters(snapshot->diagnostics);
    if (snapshot->last_packet_age_ms) {
        // The age in milliseconds shown as seconds with one decimal, e.g. 2345 ms prints 2.3.
        muted_text(fmt::format("Son tamamlanan paket: {:.1f} sn önce",
                               static_cast<double>(*snapshot->last_packet_age_ms) / 1000.0));
    }
    if (snapshot->diagnostics.last_error)
        warning_text(fmt::format("Son paket hatası: {}", *snapshot->diagnostics.last_error));
    if (small_button("Tanılama JSON'unu kopyala")) {
        // Copies only when serialization succeeds; otherwise the click does nothing.
        if (auto json = serialize_status_snapshot_pretty(*snapshot)) ImGui::SetClipboardText(json->c_str());
    }
    item_tooltip("Sayaçlar seri bağlantı başlatılınca sıfırlanır; otomatik yeniden bağlantıda sayım sürer.");
}

void show_packet_counters(const Diagnostics& d) {
    const std::array<std::string, 4> items = {
        fmt::format("Geçerli: {}", d.valid_packets),
        fmt::format("Geçersiz: {}", d.invalid_packets),
        fmt::format("Alınan: {} bayt", d.received_bytes),
        fmt::format("Uzun satırdan atılan: {} bayt", d.discarded_bytes),
    };
    // One wrapping row; a separator only between neighbours on the same line.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A separator goes in only when 13 px plus the next item's width still fits between the
        // previous item's right edge and `right`, e.g. previous edge 400, width 150, right 560:
        // 400 + 13 + 150 = 563 > 560, so no separator.
        if (i > 0 && ImGui::GetItemRectMax().x + 13.0f + label_width(items[i]) <= right) vertical_separator();
        colour_text(items[i], kBodyText, 0.0f, false);
    }
}

}  // namespace kantar
