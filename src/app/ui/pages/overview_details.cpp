/*
 * Draws the live page's collapsible troubleshooting section. It shows the diagnostics for a copied
 * measurement record, then the last raw read and the last completed packet as text-and-hex panels,
 * then the newest serial lines. The two-argument entry point takes its own record through
 * try_measurement_copy; the three-argument one reuses the record the caller already took, so a
 * frame tries the lock only once. The two panels sit side by side when the layout width is at
 * least 620 and are stacked otherwise. Each panel's hex sits in a nested collapsible section.
 */
#include "app/ui/pages/overview_details.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/widgets.hpp"

namespace kantar {
namespace {

// Caps the serial lines in two places: the child window's height and show_recent_serial_lines.
// Both use this value, so the box height matches the rows drawn.
constexpr std::size_t kRecentLines = 8;

// A field equal to kNoDataText has no data yet. The panels then show their placeholder and hide
// the copy buttons.
bool is_none(std::string_view text) { return text == kNoDataText; }

}  // namespace

void show_details_section(float width_before, ScaleSlot& slot) {
    // The record is std::nullopt when the lock was busy, the guard reported broken, or the port
    // was closed.
    show_details_section(width_before, slot, try_measurement_copy(slot));
}

void show_details_section(float width_before, ScaleSlot& slot, const std::optional<MeasurementState>& record) {
    (void)width_before;  // the frame already spans the page
    // A collapsed section returns false and pushes nothing, so end_section must only run on the
    // open path.
    if (!begin_section("Ham veri ve bağlantı tanılama", "overview_details")) return;
    show_overview_details(slot, record);
    end_section();
}

void show_overview_details(ScaleSlot& slot, const std::optional<MeasurementState>& record) {
    // stale_after is an atomic reached through the slot, read with acquire ordering.
    show_details_diagnostics(record, slot.stale_after->load(std::memory_order_acquire), slot.now());

    add_space(4.0f);
    separator_with_spacing(6.0f);
    add_space(4.0f);

    // Without the page's scroll bar, which opening these details may bring.
    show_value_pair_rows(slot, page_layout_width() >= 620.0f ? 2 : 1);

    add_space(4.0f);
    semibold_text("Son seri veriler", kBodySize, kMutedText);
    // Returns before BeginChild so an empty list leaves no empty box.
    if (slot.serial_lines.empty()) {
        muted_text("Henüz seri veri alınmadı.");
        return;
    }
    // At most 132 high, shrinking to the lines shown.
    const std::size_t shown = std::min(slot.serial_lines.size(), kRecentLines);
    // One row is the monospace font size plus the vertical item spacing. With FontSize 13 and
    // spacing 4, three lines take 51 plus twice the window padding. The 132 cap lets a full eight
    // lines scroll instead.
    const float line = theme_font(FontFamily::Monospace, kMonospaceSize)->FontSize + ImGui::GetStyle().ItemSpacing.y;
    const float height = std::min(132.0f, static_cast<float>(shown) * line + 2.0f * ImGui::GetStyle().WindowPadding.y);
    ImGui::BeginChild("overview_recent_serial_lines", ImVec2(0.0f, height), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    show_recent_serial_lines(slot);
    ImGui::EndChild();
}

void show_value_pair_rows(const ScaleSlot& slot, int columns) {
    struct Panel {
        std::string_view title, text, hex, placeholder;
    };
    // The array order sets the layout: the last read goes in the left column or on top, the
    // completed packet right or below.
    const std::array<Panel, 2> panels = {
        Panel{"Son okuma", slot.last_raw_text, slot.last_raw_hex, "Henüz veri alınmadı"},
        Panel{"Tamamlanan paket", slot.last_packet_text, slot.last_packet_hex, "Henüz paket yok"},
    };
    if (columns >= 2) {
        // Pushed before BeginTable and popped after the if, so the style stack stays balanced even
        // when the table does not open.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 0.0f));
        if (ImGui::BeginTable("overview_value_pairs", 2,
                              ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoPadOuterX)) {
            ImGui::TableNextRow();
            for (int c = 0; c < 2; ++c) {
                ImGui::TableSetColumnIndex(c);
                const Panel& p = panels[static_cast<std::size_t>(c)];
                // Each panel takes its cell's width, so the two stretch-same columns split the row
                // evenly.
                raw_packet_panel(ImGui::GetContentRegionAvail().x, p.title, p.text, p.hex, p.placeholder);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        return;
    }
    for (const Panel& p : panels) {
        raw_packet_panel(ImGui::GetContentRegionAvail().x, p.title, p.text, p.hex, p.placeholder);
        add_space(4.0f);
    }
}

void raw_packet_panel(float width, std::string_view title, std::string_view text, std::string_view hex,
                      std::string_view placeholder) {
    FrameStyle style;
    style.fill = kPanelBackground;
    style.border_size = 0.0f;
    style.rounding = 6.0f;
    style.padding = ImVec2(10.0f, 10.0f);
    style.width = width;
    // Both panels reuse the child ids "raw_panel" and "raw_text" and the section id "hex". Scoping
    // by title keeps their stored heights and open states apart.
    const std::string id(title);
    ImGui::PushID(id.c_str());
    framed_area("raw_panel", style, [&] {
        semibold_text(title, 12.0f, kBodyText);
        const std::string_view shown = is_none(text) ? placeholder : text;
        const ImFont* mono = theme_font(FontFamily::Monospace, kMonospaceSize);
        const float line = mono->FontSize;
        // Room for the scroll bar only when the line is wider than the panel.
        const float text_width =
            mono->CalcTextSizeA(kMonospaceSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
        // When the text fits, the child is exactly one line high. Otherwise it grows by the
        // scrollbar size plus 4 so the bar does not cover the text.
        const bool overflows = text_width > ImGui::GetContentRegionAvail().x;
        const float bar = overflows ? ImGui::GetStyle().ScrollbarSize + 4.0f : 0.0f;
        ImGui::BeginChild("raw_text", ImVec2(0.0f, line + bar), false, ImGuiWindowFlags_HorizontalScrollbar);
        mono_text(shown);
        ImGui::EndChild();
        // Copies the real text, never the placeholder.
        if (!is_none(text)) copy_button("Ham veriyi kopyala", text);
        if (begin_section("HEX ayrıntısı", "hex")) {
            FontScope hex_font(FontFamily::Monospace, kMonospaceSize);
            ImGui::PushStyleColor(ImGuiCol_Text, kMutedText);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(hex.data(), hex.data() + hex.size());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            if (!is_none(hex)) copy_button("HEX kopyala", hex);
            end_section();
        }
    });
    ImGui::PopID();
}

void show_recent_serial_lines(const ScaleSlot& slot) {
    const auto& lines = slot.serial_lines;
    const std::size_t shown = std::min(lines.size(), kRecentLines);
    // Walks from the back, so the last-appended line comes first. Because i stays below shown,
    // which is at most size, the index never wraps.
    for (std::size_t i = 0; i < shown; ++i) mono_text(lines[lines.size() - 1 - i]);
}

}  // namespace kantar
