/*
 * Draws a scale's logs page: a tab row choosing serial lines or events, a search and level-filter
 * row, an action row for export, clearing and the log location, and a framed list of the rows that
 * pass the filters. show_logs_page computes the visible row indices once per frame with
 * visible_log_rows and passes the same vector to the action row and the list, so the count, the
 * export and the drawn rows agree. Pausing copies both live lists into slot.ui, and the list reads
 * its text through shown_events and shown_serial_lines. Clearing goes through a modal driven by
 * slot.ui.clear_dialog_open, which opens the modal and is reset when it closes.
 */
#include "app/ui/pages/logs_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/controller/actions.hpp"
#include "app/controller/logs.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/general_page.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "common/utf8_path.hpp"

namespace kantar {
namespace {

constexpr ImU32 kErrorRowText = rgb(163, 51, 52);

struct LevelEntry {
    std::uint8_t value;
    std::string_view label;
};
// The first entry is the no-filter choice and also the fallback label. Values 0 to 2 are the three
// level filters.
constexpr std::array<LevelEntry, 4> kLevelEntries = {{
    {kAllLevels, "Tüm seviyeler"},
    {0, "Bilgi"},
    {1, "Uyarı"},
    {2, "Hata"},
}};

// Any value missing from the table shows the first entry's label.
std::string_view level_filter_label(std::uint8_t value) {
    for (const LevelEntry& e : kLevelEntries)
        if (e.value == value) return e.label;
    return kLevelEntries[0].label;
}

// Any level outside the three named ones falls back to body text.
ImU32 level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return kBodyText;
        case LogLevel::Warning:
            return kWarningText;
        case LogLevel::Error:
            return kErrorRowText;
    }
    return kBodyText;
}

// Text width plus frame padding on both sides. tab_label draws at exactly this width, so the row's
// reservation matches the drawn item.
float tab_label_width(std::string_view label) { return label_width(label) + 2.0f * ImGui::GetStyle().FramePadding.x; }

// A selectable label as tall as the buttons beside it; the chosen one in the
// text selection fill, which shows against the page where the open fill does not.
bool tab_label(std::string_view label, bool selected) {
    // The label text is also the invisible button's ID.
    const std::string id(label);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(tab_label_width(label), kButtonHeight);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = ImGui::GetStyle().FrameRounding;
    // Fill priority is selected, then pressed, then hovered; an idle unselected tab has no fill.
    if (selected)
        dl->AddRectFilled(min, max, kSelectionFill, rounding);
    else if (ImGui::IsItemActive())
        dl->AddRectFilled(min, max, kPressedFill, rounding);
    else if (ImGui::IsItemHovered())
        dl->AddRectFilled(min, max, kHoverFill, rounding);
    const ImVec2 ts = ImGui::CalcTextSize(id.c_str());
    // The label is centred both ways inside the button rect.
    dl->AddText(ImVec2(min.x + (size.x - ts.x) * 0.5f, min.y + (size.y - ts.y) * 0.5f), kBodyText, id.c_str());
    // The focus ring is drawn only while keyboard navigation is visible.
    if (ImGui::IsItemFocused() && ImGui::GetIO().NavVisible) dl->AddRect(min, max, kAccent, rounding, 0, 1.5f);
    return clicked;
}

// A vertical bar one text line high in a centred row.
void row_separator(WrapRow& row) {
    row.next(1.0f, kBodySize, 6.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // A 1 px line plus a Dummy of the same size, so the layout advances past the bar.
    ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x, pos.y + kBodySize), kBorder, 1.0f);
    ImGui::Dummy(ImVec2(1.0f, kBodySize));
}

void toggle_pause(ScaleSlot& slot) {
    slot.ui.logs_paused = !slot.ui.logs_paused;
    if (slot.ui.logs_paused) {
        // Both tabs freeze together, whichever is shown.
        slot.ui.paused_events = slot.events;
        slot.ui.paused_serial_lines = slot.serial_lines;
    } else {
        // Unpausing drops both frozen copies.
        slot.ui.paused_events.clear();
        slot.ui.paused_serial_lines.clear();
    }
}

void top_row(ScaleSlot& slot) {
    WrapRow row(kButtonHeight);
    row.next(tab_label_width("Seri veri"), kButtonHeight);
    // Tab 0 is serial data and tab 1 events. The rest of the page tests logs_tab == 1, so any
    // other value behaves as serial.
    if (tab_label("Seri veri", slot.ui.logs_tab == 0)) slot.ui.logs_tab = 0;
    row.next(tab_label_width("Olaylar"), kButtonHeight);
    if (tab_label("Olaylar", slot.ui.logs_tab == 1)) slot.ui.logs_tab = 1;
    row_separator(row);
    // The ##logs_pause suffix keeps one ID while the visible label changes.
    const std::string_view pause = slot.ui.logs_paused ? "Görünümü sürdür##logs_pause" : "Duraklat##logs_pause";
    row.next(button_width(pause, 72.0f), kButtonHeight, 6.0f);
    if (secondary_button(pause)) toggle_pause(slot);
    item_tooltip("Kayıt toplama devam eder; yalnızca görüntülenen liste sabitlenir.");
    if (slot.ui.logs_paused) {
        row.next(badge_width("Görünüm duraklatıldı"), kBadgeHeight);
        status_badge("Görünüm duraklatıldı", BadgeTone::Warning);
    }
}

void filter_row(ScaleSlot& slot) {
    // The row's height follows its contents: just the field while the search is empty, the button
    // height once the clear button shows.
    WrapRow row(slot.ui.search_text.empty() ? field_height() : kButtonHeight);
    row.next(220.0f, field_height());
    ImGui::SetNextItemWidth(fitted_width(220.0f));
    ImGui::InputTextWithHint("##log_search", "Kayıtlarda ara", &slot.ui.search_text);
    // Shown for any text, blanks only included (the query itself is then empty).
    if (!slot.ui.search_text.empty()) {
        row.next(button_width("Aramayı temizle", 72.0f), kButtonHeight);
        if (secondary_button("Aramayı temizle")) slot.ui.search_text.clear();
    }
    // The level filter applies only to events, so the serial tab leaves it out.
    if (slot.ui.logs_tab != 1) return;
    row.next(130.0f, field_height());
    if (begin_combo_box("##log_level_filter", level_filter_label(slot.ui.level_filter), 130.0f)) {
        for (const LevelEntry& e : kLevelEntries) {
            const std::string label(e.label);
            // Picking an entry stores its value as the new filter.
            if (ImGui::Selectable(label.c_str(), slot.ui.level_filter == e.value)) slot.ui.level_filter = e.value;
        }
        ImGui::EndCombo();
    }
}

void location_menu(ScaleSlot& slot) {
    if (secondary_button("Kayıt konumu")) ImGui::OpenPopup("log_location_menu");
    // Below its button, never over it (the toolkit opens a menu at the pointer).
    const float gap = ImGui::GetStyle().ItemSpacing.y * 0.5f;
    // Placed from the button's rect every frame before BeginPopup, so the menu stays anchored
    // while open.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + gap));
    if (!ImGui::BeginPopup("log_location_menu")) return;
    show_log_folder_card(slot);
    // The folder entry appears only after a successful export; a failed one holds an error instead
    // of a path.
    if (slot.export_state && slot.export_state->has_value()) {
        if (secondary_button("Dışa aktarma klasörünü aç")) {
            open_folder((*slot.export_state)->parent_path());
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void action_row(ScaleSlot& slot, const std::vector<std::size_t>& rows) {
    WrapRow row(kButtonHeight);
    const bool exporting = slot.export_task.has_value();
    const std::string_view export_label = exporting ? "Aktarılıyor…##logs_export" : "Dışa aktar##logs_export";
    row.next(button_width(export_label, 72.0f), kButtonHeight);
    // Export is blocked while a task runs or no row is visible. The click is checked against both
    // again after EndDisabled.
    ImGui::BeginDisabled(exporting || rows.empty());
    const bool export_clicked = secondary_button(export_label);
    ImGui::EndDisabled();
    item_tooltip("Filtrelerle eşleşen görünen kayıtları dışa aktar");
    if (export_clicked && !exporting && !rows.empty()) {
        // Only the visible rows' lines are exported, so search and level filters limit the output.
        // The file prefix follows the tab.
        start_log_export(slot, slot.ui.logs_tab == 1 ? kEventsExportPrefix : kSerialExportPrefix,
                         collect_export_lines(slot, rows));
    }

    row.next(button_width("Sekmeyi temizle", 72.0f), kButtonHeight);
    ImGui::BeginDisabled(rows.empty());
    // The button only opens the confirmation; the data is removed in clear_tab.
    if (secondary_button("Sekmeyi temizle") && !rows.empty()) slot.ui.clear_dialog_open = true;
    ImGui::EndDisabled();

    row.next(button_width("Kayıt konumu", 72.0f), kButtonHeight);
    location_menu(slot);

    const std::string count = fmt::format("{} kayıt · en yeni üstte", rows.size());
    row.next(label_width(count), kBodySize);
    colour_text(count, kMutedText, 0.0f, false);
    // The dropped count shows on the serial tab only, and only when it is nonzero.
    if (slot.ui.logs_tab == 0 && slot.dropped_serial_lines != 0) {
        const std::string dropped = fmt::format("{} eski kayıt atıldı", slot.dropped_serial_lines);
        row.next(label_width(dropped), kBodySize);
        colour_text(dropped, kMutedText, 0.0f, false);
    }
}

void export_result(const ScaleSlot& slot) {
    // Nothing shows before any export. A failure shows its error as a warning, and a success shows
    // the file name with the full path as tooltip.
    if (!slot.export_state) return;
    if (!slot.export_state->has_value()) {
        warning_text(slot.export_state->error());
        return;
    }
    const std::filesystem::path& path = **slot.export_state;
    success_text(fmt::format("Dışa aktarıldı: {}", path_to_utf8(path.filename())));
    item_tooltip(path_to_utf8(path));
}

void row_tooltip(const std::string& text, ImU32 colour) {
    ImGui::BeginTooltip();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The wrap width is 640 px or the display width minus 48, whichever is smaller.
    ImGui::PushTextWrapPos(std::min(ImGui::GetIO().DisplaySize.x - 48.0f, 640.0f));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::EndTooltip();
}

// Only the rows in view are laid out: every row is exactly one step high, so
// the clipper can tell from the scroll position which rows those are. A row
// is as wide as its text, so the list scrolls sideways (the bar, or the wheel
// with Shift) as far as the widest row in view reaches. The rows under the
// sideways bar count too: were they left out, showing the bar could narrow
// the list enough to hide it again on the next frame, and back, every frame.
void row_list(const ScaleSlot& slot, const std::vector<std::size_t>& rows, ImVec2 size) {
    // The child ID carries the tab number, so each tab keeps its own scroll position.
    const std::string id = fmt::format("logs_list_{}", slot.ui.logs_tab);
    if (ImGui::BeginChild(id.c_str(), size, false, ImGuiWindowFlags_HorizontalScrollbar)) {
        FontScope font(FontFamily::Monospace, kMonospaceSize);
        const float text_height = ImGui::GetTextLineHeight();
        // The clipper's step includes item spacing, because each row's Dummy advances by the row
        // height plus that spacing.
        const float step = kLogRowHeight + ImGui::GetStyle().ItemSpacing.y;
        const auto& events = shown_events(slot);
        const auto& lines = shown_serial_lines(slot);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect view = window->InnerClipRect;
        // On tab 1 the indices in rows point into the events, otherwise into the serial lines.
        const auto row_text = [&](std::size_t index) -> const std::string& {
            return slot.ui.logs_tab == 1 ? events[index].text : lines[index];
        };
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), step);
        while (clipper.Step()) {
            for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
                const std::size_t index = rows[static_cast<std::size_t>(k)];
                const std::string* text = &row_text(index);
                const ImU32 colour = slot.ui.logs_tab == 1 ? level_colour(events[index].level) : kBodyText;
                const ImVec2 pos = ImGui::GetCursorScreenPos();
                const float width = ImGui::CalcTextSize(text->c_str()).x;
                // Vertically centred inside the fixed row height, whatever the font's line height.
                dl->AddText(ImVec2(pos.x, pos.y + (kLogRowHeight - text_height) * 0.5f), colour, text->c_str());
                // At least 1 px wide so an empty line still gets an item of nonzero size.
                ImGui::Dummy(ImVec2(std::max(width, 1.0f), kLogRowHeight));
                // A row cut at either edge of the list shows its whole text on hover.
                const bool cut = pos.x < view.Min.x - 0.5f || pos.x + width > view.Max.x + 0.5f;
                if (cut && ImGui::IsWindowHovered() &&
                    ImGui::IsMouseHoveringRect(ImVec2(view.Min.x, pos.y), ImVec2(view.Max.x, pos.y + kLogRowHeight)))
                    row_tooltip(*text, colour);
            }
        }
        clipper.End();
        // The clipper leaves out the rows whose tops lie in the bar's strip (a
        // row is taller than the strip, so one at most): measured, not drawn.
        const float strip = window->ScrollbarSizes.y;
        if (strip > 0.0f) {
            const int count = static_cast<int>(rows.size());
            // Example: with step 24, view.Max.y − top.y = 240 and a 12 px strip, first = floor(10)
            // = 10 and last = ceil(10.5) = 11, so only row 10 is measured.
            const int first = std::clamp(static_cast<int>(std::floor((view.Max.y - top.y) / step)), 0, count);
            const int last = std::clamp(static_cast<int>(std::ceil((view.Max.y + strip - top.y) / step)), first, count);
            for (int k = first; k < last; ++k) {
                const float width = ImGui::CalcTextSize(row_text(rows[static_cast<std::size_t>(k)]).c_str()).x;
                // Raising CursorMaxPos widens the sideways scroll range to cover these rows
                // without drawing them.
                window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, top.x + width);
            }
        }
    }
    ImGui::EndChild();
}

void list_frame(const ScaleSlot& slot, const std::vector<std::size_t>& rows) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Frame = content + 2 x 8 margin + 2 x 1 border: it fills the rest of the page.
    const ImVec2 content(std::max(avail.x - 18.0f, 0.0f), std::max(avail.y - 18.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
    const bool open = ImGui::BeginChild("logs_list_frame", ImVec2(content.x + 18.0f, content.y + 18.0f), true,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Popped right after BeginChild: the frame window takes these styles when created, and the
    // inner list child does not get them.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (open) {
        if (rows.empty()) {
            // A search made only of blanks gives an empty key, so it does not count as filtering.
            // The level filter counts only on the events tab.
            const bool filtering = !make_search_key(slot.ui.search_text).empty() ||
                                   (slot.ui.logs_tab == 1 && slot.ui.level_filter != kAllLevels);
            muted_text(filtering ? "Aramayla eşleşen kayıt yok. Aramayı veya seviye filtresini değiştirin."
                                 : "Henüz kayıt yok. Bağlantı ve veri akışı başladığında burada görünecek.");
        } else {
            row_list(slot, rows, ImGui::GetContentRegionAvail());
        }
    }
    ImGui::EndChild();
}

void clear_tab(ScaleSlot& slot) {
    // Only the shown tab is cleared, together with its paused copy, so a paused view empties too.
    if (slot.ui.logs_tab == 1) {
        slot.events.clear();
        slot.ui.paused_events.clear();
    } else {
        slot.serial_lines.clear();
        // The dropped-line count restarts with the emptied serial list.
        slot.dropped_serial_lines = 0;
        slot.ui.paused_serial_lines.clear();
    }
    slot.ui.clear_dialog_open = false;
    // The last export result is dropped, and with it the open-folder entry in the location menu.
    slot.export_state.reset();
}

void clear_dialog(ScaleSlot& slot) {
    // The ID carries the scale, so each scale's modal is a popup of its own.
    const std::string id = fmt::format("##clear_logs_{}", slot.scale_id);
    // The slot's flag leads: it opens the modal, and the modal closing clears it.
    if (slot.ui.clear_dialog_open && !ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(clear_dialog_width(display.x), 0.0f));
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, kWhite);
    const bool open = ImGui::BeginPopupModal(id.c_str(), nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    // BeginPopupModal fails when the popup is not open. The flag is cleared so it does not reopen
    // the modal next frame.
    if (!open) {
        slot.ui.clear_dialog_open = false;
        return;
    }
    // The flag was dropped while the modal is open, so the modal closes this frame.
    if (!slot.ui.clear_dialog_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    semibold_text("Kayıtları temizle", kHeadingSize, kCardTitle);
    colour_text(slot.ui.logs_tab == 1 ? "Olaylar sekmesindeki tüm kayıtlar bellekten silinecek."
                                      : "Seri veri sekmesindeki tüm kayıtlar bellekten silinecek.",
                kBodyText);
    muted_text("Arama filtresi bu işlemi sınırlamaz. Diskteki kayıt dosyaları korunur.");
    add_space(4.0f);
    bool close = false;
    if (secondary_button("Vazgeç")) close = true;
    ImGui::SameLine();
    // clear_tab resets the flag, so a confirm also closes the modal below.
    if (primary_button("Kayıtları temizle##confirm", true)) clear_tab(slot);

    // The toolkit keeps modals open on Escape and on clicks outside; both close this one.
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsMouseHoveringRect(min, max, false)) close = true;
    if (close) slot.ui.clear_dialog_open = false;
    // Every close path goes through the flag, so the flag and the popup stay in step.
    if (!slot.ui.clear_dialog_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

// 420 px wide, or 32 px margins on each side on narrower screens; for example, a 400 px display
// gives 336.
float clear_dialog_width(float screen_width) { return std::min(screen_width - 64.0f, 420.0f); }

void show_logs_page(ScaleSlot& slot) {
    top_row(slot);
    filter_row(slot);
    // Computed anew every frame from this frame's lists: an index never points past its list.
    const std::vector<std::size_t> rows = visible_log_rows(slot);
    action_row(slot, rows);
    export_result(slot);
    add_space(6.0f);
    list_frame(slot, rows);
    // Called while the flag is set or the popup is still open, so the modal can close itself on
    // the frame after the flag drops.
    if (slot.ui.clear_dialog_open || ImGui::IsPopupOpen(fmt::format("##clear_logs_{}", slot.scale_id).c_str()))
        clear_dialog(slot);
}

}  // namespace kantar
