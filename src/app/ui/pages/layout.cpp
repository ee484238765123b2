/*
 * Lays out one scale's screen each frame: a top navigation bar, on settings pages a tab row
 * (narrow windows only) and a bottom action bar, then a central area filling what those bars leave
 * and running the page callback. draw_scale_ui records the toolkit's stack depths first; if
 * drawing throws, it unwinds every window, group and pushed style to those depths, reports the
 * panic and stops the scale, so the frame can still end. A slot with fatal_error only polls its
 * background jobs. Window names and the ID scope carry scale_id, so panels of different scales
 * keep separate state.
 */
#include "app/ui/pages/layout.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/controller/event_pump.hpp"
#include "app/controller/save_apply.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/pages/page_table.hpp"
#include "app/ui/text_fit.hpp"
#include "common/worker_thread.hpp"

namespace kantar {
namespace {

// At or above 900 px of display width the top bar shows the title header and no settings tab row
// panel is drawn; below it the top bar holds tabs instead.
constexpr float kWideLayoutWidth = 900.0f;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

bool busy(const ScaleSlot& slot) { return slot.serial.stopping || slot.http.stopping; }

// The part after "##" is only identity, so "central##kantar3" shows as "central" but differs per
// scale.
std::string panel_name(std::string_view name, std::uint64_t scale_id) {
    return fmt::format("{}##kantar{}", name, scale_id);
}

struct PanelStyle {
    ImVec2 padding;
    bool border;  // a 1 px frame; the separator line towards the centre is always drawn
    ImU32 fill = kWhite;
};

// A panel along the top or bottom of what is left of the window, as tall as
// its content was in the previous frame (`first_height` before that).
void show_edge_panel(const std::string& name, ImGuiDir side, const PanelStyle& style, float first_height,
                     const std::function<void()>& body) {
    // Height comes from last frame's content plus padding above and below and 1 px for the
    // separator: content 40 with 12 px padding gives 40 + 24 + 1 = 65.
    ImGuiWindow* existing = ImGui::FindWindowByName(name.c_str());
    float height = first_height;
    if (existing != nullptr && existing->ContentSize.y > 0.0f)
        height = existing->ContentSize.y + 2.0f * style.padding.y + 1.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.fill);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.border ? 1.0f : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
    const bool open = ImGui::BeginViewportSideBar(name.c_str(), ImGui::GetMainViewport(), side, height, kPanelFlags);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    if (open) {
        body();
        // The separator line towards the central area.
        {
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            // Top panels get the line on their bottom row, bottom panels on their top row; the 0.5
            // offset centres a 1 px line on a pixel row.
            const float y = side == ImGuiDir_Up ? w->Pos.y + w->Size.y - 1.0f : w->Pos.y;
            // A full-screen clip keeps the window's own clip rect from hiding a line drawn on its
            // edge.
            ImGui::GetWindowDrawList()->PushClipRectFullScreen();
            ImGui::GetWindowDrawList()->AddLine(ImVec2(w->Pos.x, y + 0.5f), ImVec2(w->Pos.x + w->Size.x, y + 0.5f),
                                                kBorder, 1.0f);
            ImGui::GetWindowDrawList()->PopClipRect();
        }
    }
    // End runs even when the side bar was not opened, as the toolkit requires after every Begin.
    ImGui::End();
}

void show_central_area(ScaleSlot& slot, const PageAreaFn& page_area) {
    ImGuiViewportP* viewport = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport());
    // The work rect read while building this frame already excludes the side bars submitted
    // earlier, which is why draw_panels draws this area last.
    const ImRect rect = viewport->GetBuildWorkRect();
    ImGui::SetNextWindowPos(rect.Min);
    ImGui::SetNextWindowSize(ImVec2(std::max(rect.GetWidth(), 0.0f), std::max(rect.GetHeight(), 0.0f)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // A zero minimum size keeps a very small area from being enlarged over the bars.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    const std::string name = panel_name("central", slot.scale_id);
    const bool open = ImGui::Begin(name.c_str(), nullptr, kPanelFlags);
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor();
    if (open) {
        // The scale id, cast to int, scopes every widget ID inside the page.
        ImGui::PushID(static_cast<int>(slot.scale_id));
        page_area(slot);
        ImGui::PopID();
    }
    ImGui::End();
}

void draw_panels(ScaleSlot& slot, ImGuiContext* context, std::string_view display_name, const PageAreaFn& page_area) {
    (void)context;
    const bool wide = ImGui::GetIO().DisplaySize.x >= kWideLayoutWidth;
    show_edge_panel(panel_name("main_navigation", slot.scale_id), ImGuiDir_Up, {ImVec2(20, 12), true},
                    wide ? 70.0f : 58.0f, [&] { show_main_navigation_panel(slot, display_name, wide); });
    // The action bar appears only on settings pages, and the narrow-only tab row with it.
    if (is_settings_page(slot.ui.page)) {
        if (!wide) {
            show_edge_panel(panel_name("settings_navigation", slot.scale_id), ImGuiDir_Up, {ImVec2(20, 4), false},
                            42.0f, [&] { show_settings_navigation_panel(slot); });
        }
        show_edge_panel(panel_name("settings_action_bar", slot.scale_id), ImGuiDir_Down, {ImVec2(20, 10), true}, 80.0f,
                        [&] { show_action_bar_panel(slot); });
    }
    show_central_area(slot, page_area);
}

// What the toolkit's stacks held before the scale was drawn.
struct StackDepths {
    // Each field is a stack size; ids, wrap_pos and item_width belong to the window current when
    // saved, the rest to the context.
    int windows;
    int ids;
    int colours;
    int style_vars;
    int fonts;
    int groups;
    int disabled;
    int item_flags;
    int focus_scopes;
    int wrap_pos;
    int item_width;
    int popups;
};

// The per-window depths read 0 when no window is current.
StackDepths save_depths() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    return StackDepths{g.CurrentWindowStack.Size,
                       w != nullptr ? w->IDStack.Size : 0,
                       g.ColorStack.Size,
                       g.StyleVarStack.Size,
                       g.FontStack.Size,
                       g.GroupStack.Size,
                       g.DisabledStackSize,
                       g.ItemFlagsStack.Size,
                       g.FocusScopeStack.Size,
                       w != nullptr ? w->DC.TextWrapPosStack.Size : 0,
                       w != nullptr ? w->DC.ItemWidthStack.Size : 0,
                       g.BeginPopupStack.Size};
}

// Ends every window, child, table, group and scope opened after `d` was
// saved, so the frame can still end cleanly.
void unwind_to(const StackDepths& d) {
    // Windows are closed first, then the groups and the per-window stacks of whichever window is
    // current afterwards, then the context-wide stacks, ending with fonts.
    ImGuiContext& g = *GImGui;
    while (g.CurrentWindowStack.Size > d.windows) {
        // Closes what was left open inside the current window, such as tables, before the window
        // itself is ended below.
        ImGui::ErrorCheckEndWindowRecover(nullptr, nullptr);
        // The toolkit's recovery leaves the font stack alone.
        while (g.FontStack.Size > g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack) ImGui::PopFont();
        ImGuiWindow* window = g.CurrentWindow;
        // The matching end call depends on the window kind: a child needs EndChild, a popup opened
        // after the save EndPopup, anything else End.
        if (window->Flags & ImGuiWindowFlags_ChildWindow)
            ImGui::EndChild();
        else if ((window->Flags & ImGuiWindowFlags_Popup) && g.BeginPopupStack.Size > d.popups)
            ImGui::EndPopup();
        else
            ImGui::End();
    }
    ImGuiWindow* w = g.CurrentWindow;
    while (g.GroupStack.Size > d.groups) ImGui::EndGroup();
    if (w != nullptr) {
        while (w->IDStack.Size > d.ids) ImGui::PopID();
        while (w->DC.TextWrapPosStack.Size > d.wrap_pos) ImGui::PopTextWrapPos();
        while (w->DC.ItemWidthStack.Size > d.item_width) ImGui::PopItemWidth();
    }
    while (g.DisabledStackSize > d.disabled) ImGui::EndDisabled();
    while (g.ColorStack.Size > d.colours) ImGui::PopStyleColor();
    while (g.StyleVarStack.Size > d.style_vars) ImGui::PopStyleVar();
    while (g.ItemFlagsStack.Size > d.item_flags) ImGui::PopItemFlag();
    while (g.FocusScopeStack.Size > d.focus_scopes) ImGui::PopFocusScope();
    while (g.FontStack.Size > d.fonts) ImGui::PopFont();
}

}  // namespace

bool draw_scale_ui(ScaleSlot& slot, ImGuiContext* context, std::string_view display_name) {
    return draw_scale_ui(slot, context, display_name, [](ScaleSlot& s) { show_page_area(s); });
}

bool draw_scale_ui(ScaleSlot& slot, ImGuiContext* context, std::string_view display_name, const PageAreaFn& page_area) {
    if (context != nullptr) ImGui::SetCurrentContext(context);
    // After a fatal error the slot only polls its background jobs and reports false; nothing is
    // drawn.
    if (slot.fatal_error) {
        poll_background_jobs(slot);
        return false;
    }
    // Saved before drawing so unwind_to can return every stack to this point after an exception.
    const StackDepths depths = save_depths();
    std::optional<std::string> panic_text;
    try {
        draw_panels(slot, context, display_name, page_area);
        return true;
    } catch (...) {
        // Any exception type is caught; its text is kept for the report and the stop message.
        panic_text = panic_payload_text(std::current_exception());
    }
    // Unwinding happens after the catch block, then the panic is reported and the scale stopped
    // with its text or kDefaultPanicText.
    unwind_to(depths);
    report_panic("main", panic_text);
    stop_scale_after_panic(slot, panic_text.value_or(std::string(kDefaultPanicText)));
    return false;
}

void show_main_navigation_panel(ScaleSlot& slot, std::string_view display_name, bool wide) {
    if (wide)
        show_nav_header(slot, display_name);
    else
        show_main_navigation(slot);
}

void show_settings_navigation_panel(ScaleSlot& slot) { show_settings_navigation(slot); }

void show_nav_header(ScaleSlot& slot, std::string_view display_name) {
    ImGui::BeginGroup();
    show_page_title(slot, display_name);
    ImGui::EndGroup();
    // The Taslak badge sits beside the grouped title only while has_unsaved_changes is true.
    if (has_unsaved_changes(slot)) {
        ImGui::SameLine();
        status_badge("Taslak", BadgeTone::Warning);
    }
}

void show_page_title(const ScaleSlot& slot, std::string_view display_name) {
    // The available width minus 90 px, never below 120 px: with 500 px free the name may use 410
    // px.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 90.0f, 120.0f);
    // The name on one line: as many characters as fit the width.
    const ImFont* font = theme_font(FontFamily::Proportional, 12.0f);
    std::string shown(display_name);
    // Starting from the full character count, each pass re-cuts the name to one character fewer
    // while the last cut is still too wide; it stops at one character.
    for (std::size_t n = count_chars(display_name); n >= 2 && measure_text_width(shown, font, 12.0f) > width; --n)
        shown = truncate_chars(display_name, n - 1);
    colour_text(shown, kMutedText, 12.0f, false);
    item_tooltip(display_name);
    semibold_text(page_title(slot.ui.page), 23.0f, kBodyText);
}

void show_main_navigation(ScaleSlot& slot) {
    constexpr float kTabHeight = 34.0f;
    WrapRow row(kTabHeight);
    const std::string_view live = page_title(Page::Live);
    row.next(button_width(live, 88.0f), kTabHeight);
    if (tab_button(live, slot.ui.page == Page::Live)) slot.ui.page = Page::Live;
    row.next(button_width("Ayarlar", 88.0f), kTabHeight);
    // The Ayarlar tab is marked on any settings page and opens the serial connection page.
    if (tab_button("Ayarlar", is_settings_page(slot.ui.page))) slot.ui.page = Page::SerialConnection;
    const std::string_view logs = page_title(Page::Logs);
    row.next(button_width(logs, 88.0f), kTabHeight);
    if (tab_button(logs, slot.ui.page == Page::Logs)) slot.ui.page = Page::Logs;
    if (has_unsaved_changes(slot)) {
        constexpr std::string_view kDraft = "• Taslak";
        row.next(label_width(kDraft), kBodySize);
        colour_text(kDraft, kWarningText, 0.0f, false);
    }
}

void show_settings_navigation(ScaleSlot& slot) {
    WrapRow row;
    for (const PageEntry& page : page_table()) {
        if (!page.settings) continue;
        row.next(button_width(page.title, 88.0f));
        if (tab_button(page.title, slot.ui.page == page.page)) slot.ui.page = page.page;
    }
}

void show_action_bar_panel(ScaleSlot& slot) {
    // The actions, right-aligned in a row 32 high: measured right to left.
    const bool is_busy = busy(slot);
    constexpr std::string_view kBusyText = "Bağlantı işlemi tamamlanıyor…";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Widths are the same ones show_settings_actions draws with, so the group ends at the right
    // edge; when the row is wider than the space, it starts at the left.
    float total = button_width("Kaydet ve uygula", 132.0f) + spacing + button_width("Değişiklikleri geri al", 132.0f);
    if (is_busy) total += spacing + label_width(kBusyText);
    const float start = ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - total, 0.0f);
    ImGui::SetCursorPosX(start);
    ImGui::BeginGroup();
    show_settings_actions(slot);
    ImGui::EndGroup();

    const bool unsaved = has_unsaved_changes(slot);
    const auto& last = slot.apply.last_save;
    // A failed save of the current draft shows its error; with no unsaved changes, no save or a
    // failed one shows the up-to-date note, a successful save of this draft shows the apply
    // result, and one of another draft shows nothing; otherwise the unsaved note.
    if (last && !last->outcome && last->draft == slot.draft) {
        // Pulls the error up to leave 4 px: with 8 px item spacing the gap added is -4.
        add_space(4.0f - ImGui::GetStyle().ItemSpacing.y);
        show_save_error(last->outcome.error());
    } else if (!unsaved) {
        if (!last || !last->outcome) {
            muted_text("Bu kantarın ayarları güncel.");
        } else if (last->draft == slot.draft) {
            colour_text(apply_feedback_text(slot.apply), apply_failed(slot.apply) ? kWarningText : kSuccessText);
        }
    } else {
        muted_text("Değişiklikler yalnızca bu kantara uygulanır; çalışan bağlantılar kaydedilmiş ayarları kullanır.");
    }
}

void show_settings_actions(ScaleSlot& slot) {
    // Drawn left to right in the right-aligned group; the order on screen is
    // the busy note, "Değişiklikleri geri al", "Kaydet ve uygula".
    const bool is_busy = busy(slot);
    if (is_busy) {
        ImGui::AlignTextToFramePadding();
        colour_text("Bağlantı işlemi tamamlanıyor…", kMutedText, 0.0f, false);
        ImGui::SameLine();
    }
    // The undo button reads the draft as the save click left it, so both are decided
    // before either is drawn and the click of "Kaydet ve uygula" is applied last.
    const ImVec2 row_start = ImGui::GetCursorScreenPos();
    // The same undo width the action bar measures, so the save button lands right of where undo is
    // drawn.
    const float undo_width = button_width("Değişiklikleri geri al", 132.0f);
    ImGui::SetCursorScreenPos(ImVec2(row_start.x + undo_width + ImGui::GetStyle().ItemSpacing.x, row_start.y));
    // A failed save shows through the last save and the events list.
    if (primary_button("Kaydet ve uygula", !is_busy)) (void)save_and_apply(slot, true);
    ImGui::SetCursorScreenPos(row_start);
    const bool can_undo = !is_busy && has_unsaved_changes(slot);
    // Undo restores the saved settings and forgets the last save, so the bar then shows the
    // up-to-date note.
    if (plain_button("Değişiklikleri geri al", can_undo, ImVec2(132.0f, 30.0f))) {
        slot.draft = slot.saved;
        slot.apply.last_save.reset();
    }
}

void show_save_error(std::string_view error) {
    WrapRow row(kBadgeHeight);
    row.next(badge_width("Kaydedilemedi"), kBadgeHeight);
    status_badge("Kaydedilemedi", BadgeTone::Error);
    row.next(label_width(error), kBodySize);
    colour_text(error, kWarningText);
}

void brand_header() {
    semibold_text("PAVRON", 18.0f, kBodyText);
    colour_text("Kantar çalışma alanı", kMutedText, 11.0f, false);
}

}  // namespace kantar
