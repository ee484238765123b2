/*
 * Draws the fleet's navigation: a side panel with page rows, a settings submenu and a scrolling
 * list of scale cards, or a top bar with the brand, a scale combo box and the manage button. Each
 * card or dropdown item records a click in a local index `current`, passed by reference, and
 * select_scale is called once after the loop. Until then app.selected stays unchanged while the
 * rest of the list draws. The fleet message shows as one red label with the full text in a
 * tooltip, and it is hidden while the manage dialog is open. Card and item text joins the profile
 * name, scale_status_text and, for unsaved changes, kDraftSuffix.
 */
#include "app/fleet/navigation.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/controller/scale_slot.hpp"
#include "app/fleet/management.hpp"
#include "app/ui/brand_image.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/layout.hpp"
#include "app/ui/pages/live_page.hpp"
#include "app/ui/pages/page_table.hpp"
#include "app/ui/text_fit.hpp"
#include "app/ui/widgets.hpp"
#include "common/utf8_path.hpp"

namespace kantar {

namespace {

// Card geometry in logical pixels; kCardHeight also centres the card's two text lines vertically.
constexpr float kCardHeight = 48.0f;
constexpr float kCardRounding = 5.0f;
constexpr float kCardTextInset = 12.0f;
constexpr float kTopRowHeight = 32.0f;  // the secondary button's height
constexpr float kTopBrandImageSize = 24.0f;

void coloured_text(std::string_view text, ImU32 colour, FontFamily family, float size) {
    FontScope font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// The separator's gap follows ItemSpacing.y, so only the vertical spacing is overridden, and only
// for this one item.
void separator_with_spacing(float spacing) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, spacing));
    ImGui::Separator();
    ImGui::PopStyleVar();
}

// The fleet message as one red line cut to the width, whole in the tooltip.
void show_message_label(const std::string& text) {
    // The 20 px floor keeps a squeezed panel from measuring against zero or negative width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 20.0f);
    const ImFont* font = ImGui::GetFont();
    std::string shown = text;
    // Shortens one character at a time, measuring each try, until the text fits or one character
    // is left. For example, a 60-character message too wide for the width tries 59, then 58, and
    // so on.
    if (measure_text_width(text, font, ImGui::GetFontSize()) > width) {
        std::size_t chars = count_chars(text);
        while (chars > 1) {
            shown = truncate_chars(text, chars);
            if (measure_text_width(shown, font, ImGui::GetFontSize()) <= width) break;
            --chars;
        }
    }
    ImGui::PushStyleColor(ImGuiCol_Text, kMessageRed);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        // Wrapped to the window: a long error would run past its edge as one line.
        const ImGuiStyle& style = ImGui::GetStyle();
        // The width is the viewport minus window and safe-area padding on both sides, at least 40.
        // With a 980 px viewport and paddings of 8 and 3, that is 980 - 16 - 6 = 958.
        const float wrap = std::max(
            ImGui::GetMainViewport()->Size.x - 2.0f * style.WindowPadding.x - 2.0f * style.DisplaySafeAreaPadding.x,
            40.0f);
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// The page is stored in this scale's own ui state, so each scale keeps the page it was on.
void page_row(ScaleSlot& slot, const PageEntry& page) {
    if (nav_item(page.title, slot.ui.page == page.page, page.icon)) slot.ui.page = page.page;
}

}  // namespace

std::string scale_card_status_line(const FleetApp& app, std::size_t index) {
    std::string line = scale_status_text(*app.slots[index]);
    if (scale_has_unsaved_changes(app, index)) line += kDraftSuffix;
    return line;
}

// With a profile "Giriş", for example, the result is "Giriş · {status}", plus " · Taslak" when
// unsaved.
std::string fleet_navigation_item_text(const FleetApp& app, std::size_t index) {
    return fmt::format("{} · {}{}", truncate_chars(app.catalog.profiles[index].name, kListRowNameChars),
                       scale_status_text(*app.slots[index]),
                       scale_has_unsaved_changes(app, index) ? kDraftSuffix : std::string_view());
}

std::string crash_log_line() { return fmt::format("Hata günlüğü: {}", path_to_utf8(crash_log_path())); }

void show_brand_icon() {
    draw_brand_image(32.0f);
    ImGui::SameLine();
    ImGui::BeginGroup();
    brand_header();
    ImGui::EndGroup();
}

void show_settings_menu(ScaleSlot& slot) {
    for (const PageEntry& page : page_table())
        if (page.settings) page_row(slot, page);
}

void show_scales_heading(std::size_t count) {
    coloured_text("KANTARLAR", kNavGrey, FontFamily::Proportional, 11.0f);
    ImGui::SameLine();
    coloured_text(std::to_string(count), kNavGrey, FontFamily::Proportional, 11.0f);
}

void show_side_navigation(FleetApp& app, bool selection_changed, std::uint64_t selected_id) {
    (void)selected_id;  // the list finds the selected card by index
    ScaleSlot& slot = *app.slots[app.selected];

    show_brand_icon();
    add_space(16.0f);

    page_row(slot, page_entry(Page::Live));
    page_row(slot, page_entry(Page::Logs));
    // The settings entry is lit for any settings page, and a click on it opens the serial
    // connection page first.
    if (nav_item("Ayarlar", is_settings_page(slot.ui.page), NavIcon::Settings)) slot.ui.page = Page::SerialConnection;
    if (is_settings_page(slot.ui.page)) {
        add_space(4.0f);
        // Scopes the submenu rows' widget ids apart from the other navigation rows.
        ImGui::PushID("settings_menu");
        ImGui::Indent();
        show_settings_menu(slot);
        ImGui::Unindent();
        ImGui::PopID();
    }

    add_space(16.0f);
    separator_with_spacing(6.0f);
    add_space(8.0f);
    show_scales_heading(app.slots.size());
    add_space(6.0f);

    // Keeps room below the list for the separator, the button and, when there is a message, its
    // label. With 400 px left and a message, the list gets 400 - 80 = 320 px, never less than 80.
    const float reserve = app.message ? 80.0f : 56.0f;
    const float height = std::max(ImGui::GetContentRegionAvail().y - reserve, 80.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(64.0f, 64.0f), ImVec2(FLT_MAX, height));
    if (ImGui::BeginChild("fleet_scale_list", ImVec2(0.0f, height), false)) show_scale_list(app, selection_changed);
    ImGui::EndChild();

    add_space(8.0f);
    separator_with_spacing(6.0f);
    const bool clicked = secondary_button(kManageScalesLabel);
    if (clicked) app.manage_open = true;
    // Hidden on the frame the button is clicked and while the manage dialog is open.
    if (!clicked && !app.manage_open && app.message) show_message_label(*app.message);
}

void show_scale_list(FleetApp& app, bool selection_changed) {
    std::size_t current = app.selected;
    for (std::size_t i = 0; i < app.slots.size(); ++i) {
        // Ids come from scale_id, not position, so a card keeps its focus and active state when
        // scales before it are added or removed.
        ImGui::PushID(static_cast<int>(app.slots[i]->scale_id));
        scale_list_card(app, i, current, selection_changed);
        ImGui::PopID();
    }
    // Applied after all cards are drawn, so every card this frame compared against the same
    // selection.
    if (current != app.selected) select_scale(app, current);
}

void scale_list_card(FleetApp& app, std::size_t index, std::size_t& current, bool selection_changed) {
    const std::string& full_name = app.catalog.profiles[index].name;
    const std::string name = ellipsize_to_width(full_name);
    const std::string status = scale_card_status_line(app, index);
    const bool selected = index == current;

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 max(min.x + width, min.y + kCardHeight);
    // Read before the button is submitted, with the same "card" id, so focus that arrives this
    // frame can be told apart at the scroll below.
    const bool had_focus = ImGui::GetFocusID() == ImGui::GetID("card");
    const bool clicked = ImGui::InvisibleButton("card", ImVec2(width, kCardHeight));
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The fill is chosen in order: selected, then pressed, then hovered; otherwise the card is not
    // filled.
    if (selected)
        draw->AddRectFilled(min, max, kSelectionFill, kCardRounding);
    else if (ImGui::IsItemActive())
        draw->AddRectFilled(min, max, kPressedFill, kCardRounding);
    else if (hovered)
        draw->AddRectFilled(min, max, kHoverFill, kCardRounding);

    ImFont* title_font = theme_font(FontFamily::Semibold, 13.0f);
    ImFont* status_font = theme_font(FontFamily::Proportional, 12.0f);
    const float line_gap = 2.0f;
    // The text block is 13 + 2 + 12 = 27 px tall, so on a 48 px card it starts (48 - 27) / 2 =
    // 10.5 px below the top.
    const float text_height = 13.0f + line_gap + 12.0f;
    const float top = min.y + (kCardHeight - text_height) * 0.5f;
    draw->AddText(title_font, 13.0f, ImVec2(min.x + kCardTextInset, top), selected ? kNavTeal : kNavSlate,
                  name.c_str());
    draw->AddText(status_font, 12.0f, ImVec2(min.x + kCardTextInset, top + 13.0f + line_gap), kNavGrey, status.c_str());

    // A 3 px teal bar inset 9 px at both ends, 30 px tall on a 48 px card.
    if (selected) draw->AddRectFilled(ImVec2(min.x, min.y + 9.0f), ImVec2(min.x + 3.0f, max.y - 9.0f), kNavTeal, 2.0f);
    if (focused)
        draw->AddRect(ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f), kNavTeal, 4.0f, 0, 2.0f);

    // Scrolls the card to the centre when focus newly lands on it, or when the selection changed
    // and this card is the selected one.
    if ((focused && !had_focus) || (selection_changed && selected)) ImGui::SetScrollHereY(0.5f);
    if (hovered) ImGui::SetTooltip("%s", full_name.c_str());
    if (clicked) current = index;
}

// The top bar's items share one centre line, that of its tallest item (the
// 32 px button): each is put down at the row's top plus half its spare height.
// Left alone, the toolkit puts the next item on the previous one's top.
void place_in_top_row(float row_top, float item_height) {
    // A 24 px image in the 32 px row is placed at row_top + 4. Items taller than the row get no
    // negative offset.
    const float y = row_top + std::max((kTopRowHeight - item_height) * 0.5f, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
    // Cleared so the line's text baseline offset from an earlier item does not push this item down
    // again.
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;
}

void show_top_bar(FleetApp& app) {
    const float row_top = ImGui::GetCursorScreenPos().y;
    show_scale_selector(app);
    if (!app.manage_open && app.message) {
        ImGui::SameLine();
        // The message takes the row's centre line by its text height.
        place_in_top_row(row_top, ImGui::GetTextLineHeight());
        show_message_label(*app.message);
    }
}

void show_scale_selector(FleetApp& app) {
    const float row_top = ImGui::GetCursorScreenPos().y;
    place_in_top_row(row_top, kTopBrandImageSize);
    draw_brand_image(kTopBrandImageSize);
    ImGui::SameLine();
    {
        // The semibold font is pushed only so GetTextLineHeight gives the label's height.
        FontScope font(FontFamily::Semibold, kBodySize);
        place_in_top_row(row_top, ImGui::GetTextLineHeight());
    }
    semibold_text("PAVRON", kBodySize, kNavSlate);
    ImGui::SameLine();
    place_in_top_row(row_top, ImGui::GetFrameHeight());

    const std::string& full_name = app.catalog.profiles[app.selected].name;
    // The preview is cut to 25 characters, and the full name is in the tooltip.
    const std::string preview = truncate_chars(full_name, kComboNameChars);
    std::size_t current = app.selected;
    const bool open = begin_combo_box("##selected_scale", preview, 230.0f);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", full_name.c_str());
    if (open) {
        scale_selector_dropdown(app, current);
        ImGui::EndCombo();
    }
    // Applied after the combo is closed, as in the side list.
    if (current != app.selected) select_scale(app, current);

    ImGui::SameLine();
    place_in_top_row(row_top, kTopRowHeight);
    if (secondary_button(kManageScalesLabel)) app.manage_open = true;
}

void scale_selector_dropdown(FleetApp& app, std::size_t& current) {
    for (std::size_t i = 0; i < app.slots.size(); ++i) {
        ImGui::PushID(static_cast<int>(app.slots[i]->scale_id));
        fleet_navigation_item(app, i, current);
        ImGui::PopID();
    }
}

void fleet_navigation_item(FleetApp& app, std::size_t index, std::size_t& current) {
    const std::string text = fleet_navigation_item_text(app, index);
    // The index is the selectable's id, under the PushID of its scale_id.
    if (text_selectable(static_cast<int>(index), text, index == current)) current = index;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.catalog.profiles[index].name.c_str());
}

void show_stopping_panel(std::string_view name, std::string_view fatal_error) {
    ImGui::SetCursorPos(ImVec2(24.0f, 24.0f));
    ImGui::BeginGroup();
    // The wrap position sits 24 px from the right edge, matching the 24 px left inset.
    ImGui::PushTextWrapPos(ImGui::GetWindowWidth() - 24.0f);
    semibold_text(name, kHeadingSize, kCardTitle);
    ImGui::PushStyleColor(ImGuiCol_Text, badge_colours(BadgeTone::Error).text);
    // The string_view may not end in a terminator, so its length is passed with %.*s.
    ImGui::TextWrapped("%.*s", static_cast<int>(fatal_error.size()), fatal_error.data());
    ImGui::PopStyleColor();
    ImGui::TextWrapped("%s", std::string(kStoppingPanelText).c_str());
    ImGui::TextWrapped("%s", crash_log_line().c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

}  // namespace kantar
